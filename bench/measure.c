/* measure FD COUNT CPU PROGRAM [ARG...]: runs PROGRAM COUNT times, one after
 * the other, on processor CPU alone (any when CPU is -1), and writes to file
 * descriptor FD one line for all the runs:
 *   WALL_NS USER_US SYS_US MAXRSS_KB STATUS
 * the summed wall, user and system times, the largest peak resident size, and
 * the first status that was not 0 (else 0; 128+N for a signal, 127 for a
 * program that could not be started).
 *
 * The runs are forked from this small program, not from the harness: the
 * kernel counts the memory of the process that calls exec into the child's
 * peak resident size, and a forked interpreter of the harness's own would
 * outweigh either shell. Pinned, the two programs of a pair run on the same
 * processor, which on a shared machine may be slower than another for a while;
 * and the processor is kept busy for a moment first, since one that was idle
 * runs the first few milliseconds of work at a lower clock (a third slower).
 *
 * The times include those of the program's own children (waited for), which
 * is the work a shell does when it starts one. */
#define _GNU_SOURCE
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

enum { warm_up_ns = 50 * 1000 * 1000 };

static long long us(struct timeval t) {
    return (long long)t.tv_sec * 1000000LL + t.tv_usec;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: measure FD COUNT CPU PROGRAM [ARG...]\n");
        return 2;
    }
    const int fd = atoi(argv[1]);
    const long count = atol(argv[2]);
    const int cpu = atoi(argv[3]);
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) < 0) {
            perror("measure: sched_setaffinity");
            return 2;
        }
    }
    for (const long long t = now_ns(); now_ns() - t < warm_up_ns;) {
    }
    long long wall = 0, user = 0, sys = 0;
    long maxrss = 0;
    int failed = 0;
    for (long i = 0; i < count; ++i) {
        const long long t0 = now_ns();
        const pid_t pid = fork();
        if (pid < 0) {
            perror("measure: fork");
            return 2;
        }
        if (pid == 0) {
            close(fd);
            execv(argv[4], argv + 4);
            _exit(127);
        }
        int status = 0;
        struct rusage ru;
        if (wait4(pid, &status, 0, &ru) < 0) {
            perror("measure: wait4");
            return 2;
        }
        wall += now_ns() - t0;
        user += us(ru.ru_utime);
        sys += us(ru.ru_stime);
        if (ru.ru_maxrss > maxrss)
            maxrss = ru.ru_maxrss;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (code && !failed)
            failed = code;
    }
    dprintf(fd, "%lld %lld %lld %ld %d\n", wall, user, sys, maxrss, failed);
    return 0;
}
