// Starting a program and waiting for it; ending the interpreter.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "posix.h"
#include "rtcommon.h"

namespace {

// The child's side: default signal handling, then the program. A failure goes
// back to the parent as an errno value through the pipe, which closes by itself
// when the exec succeeds.
[[noreturn]] void run_child(int report, const char* real, char* const argv[]) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGINT, &dfl, nullptr);
    ::sigaction(SIGQUIT, &dfl, nullptr);
    ::execve(real, argv, rt_common::env_vector());
    const int e = errno;
    while (::write(report, &e, sizeof e) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// A program ended by a signal is named on standard error with the signal, as
// a shell names it; not for an interrupt (the user pressed Ctrl-C and knows)
// nor for a broken pipe (its reader went away: an ordinary end for a filter).
void report_signal(const char* name, int status) {
    const int sig = WTERMSIG(status);
    if (sig == SIGINT || sig == SIGPIPE)
        return;
    rt::fprintf(rt::std_err(), "%s: %s%s\n", name, ::strsignal(sig),
                WCOREDUMP(status) ? " (core dumped)" : "");
}

int wait_for(pid_t pid, const char* name) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFSIGNALED(status)) {
        report_signal(name, status);
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

// Starts the program and waits for it: its exit status, or -1 with errno set.
// name is the program's name for a report, real the system's name for it.
int start_and_wait(const char* name, const char* real, char* const args[]) {
    rt_common::flush_stdout();
    rt_posix::console_restore();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) < 0)
        return -1;
    struct sigaction ign = {}, old_int, old_quit;
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGINT, &ign, &old_int);
    ::sigaction(SIGQUIT, &ign, &old_quit);

    const pid_t pid = ::fork();
    if (pid == 0)
        run_child(report[1], real, args);
    int result = -1;
    int err = errno;
    ::close(report[1]);
    if (pid > 0) {
        int child_err = 0;
        ssize_t r;
        do
            r = ::read(report[0], &child_err, sizeof child_err);
        while (r < 0 && errno == EINTR);
        const int status = wait_for(pid, name);
        rt_posix::terminal_reset();
        if (r == ssize_t(sizeof child_err)) {
            err = child_err;
        } else {
            result = status;
            err = 0;
        }
    }
    ::close(report[0]);
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    rt_posix::outside_event(); // the program may have changed anything
    if (result < 0)
        errno = err;
    return result;
}

} // namespace

namespace rt {

int spawnv(int mode, const char* path, const char* const argv[]) {
    if (mode != p_wait || !path || !argv || !argv[0]) {
        errno = EINVAL;
        return -1;
    }
    char real[PATH_MAX];
    if (!rt_posix::resolve_name(path, real, sizeof real))
        return -1;
    char** args = rt_posix::program_args(argv[0], argv[1]);
    if (!args)
        return -1;
    const int result = start_and_wait(path, real, args);
    const int e = errno;
    rt_posix::free_program_args(args);
    errno = e;
    return result;
}

} // namespace rt

namespace rt_posix {

void terminate(int status) {
    rt_common::flush_stdout();
    console_restore();
    ::_exit(status);
}

} // namespace rt_posix
