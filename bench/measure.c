/* measure FD COUNT PROGRAM [ARG...]: runs PROGRAM COUNT times, one after the
 * other, and writes to file descriptor FD one line for all the runs:
 *   WALL_NS USER_US SYS_US MAXRSS_KB STATUS
 * the summed wall, user and system times, the largest peak resident size, and
 * the first status that was not 0 (else 0; 128+N for a signal, 127 for a
 * program that could not be started).
 *
 * The runs are forked from this small program, not from the harness: the
 * kernel counts the memory of the process that calls exec into the child's
 * peak resident size, and a forked interpreter of the harness's own would
 * outweigh either shell. The times include those of the program's own
 * children (waited for), which is the work a shell does when it starts one. */
#define _GNU_SOURCE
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

static long long us(struct timeval t) {
    return (long long)t.tv_sec * 1000000LL + t.tv_usec;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: measure FD COUNT PROGRAM [ARG...]\n");
        return 2;
    }
    const int fd = atoi(argv[1]);
    const long count = atol(argv[2]);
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
            execv(argv[3], argv + 3);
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
