// Starting a program and waiting for it; ending the interpreter.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "posix.h"
#include "rtcommon.h"

namespace {

// A program ended by a signal is named on standard error with the signal, as
// a shell names it; not for an interrupt (the user pressed Ctrl-C and knows)
// nor for a broken pipe (its reader went away: an ordinary end for a filter).
void report_signal(const char* name, int status) {
    const int sig = WTERMSIG(status);
    if (sig == SIGINT || sig == SIGPIPE)
        return;
    // The one name the C libraries the interpreter links with disagree on.
    const char* what = sig == SIGFPE ? "Floating point exception" : ::strsignal(sig);
    rt_posix::report(name, what, WCOREDUMP(status) ? " (core dumped)" : "");
}

int wait_for(pid_t pid, const char* name) {
    int status = 0;
    sig_atomic_t seen = rt_posix::signal_notes.continues;
    for (;;) {
        if (::waitpid(pid, &status, WUNTRACED) < 0) {
            if (errno != EINTR)
                return -1;
        } else if (WIFSTOPPED(status)) {
            rt_posix::program_stopped(pid, name, WSTOPSIG(status), seen);
        } else {
            break;
        }
    }
    if (WIFSIGNALED(status)) {
        if (WTERMSIG(status) == SIGINT)
            rt_posix::note_interrupt();
        report_signal(name, status);
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

// Ctrl-C came while the start was made ready: nothing is started, and the
// outcome is that of a program that Ctrl-C ended.
int interrupted_start() {
    rt_posix::note_interrupt();
    return 128 + SIGINT;
}

// Why the child could not start the program: written by the child, which
// shares our memory until it execs or exits.
volatile int child_errno = 0;

// The child's side, with every signal held back: each signal that has a
// handler here gets its default action (the handler would run in our memory),
// SIGINT and SIGQUIT too (ignored here while the program runs), then the
// signal mask as it was, and the program. Nothing but system calls.
[[noreturn]] void run_child(const char* real, char* const argv[], const sigset_t* mask) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGINT, &dfl, nullptr);
    ::sigaction(SIGQUIT, &dfl, nullptr);
    rt_posix::uncatch_signals();
    ::sigprocmask(SIG_SETMASK, mask, nullptr);
    ::execve(real, argv, rt_common::env_vector());
    child_errno = errno;
    ::_exit(127);
}

// Starts the program and waits for it: its exit status, or -1 with errno set.
// name is the program's name for a report, real the system's name for it.
// vfork makes no copy of the interpreter: a start costs about half of what it
// costs with fork or posix_spawn (which maps a stack of its own and asks for
// every signal's action in the child, a system call each).
int start_and_wait(const char* name, const char* real, char* const args[]) {
    rt_common::flush_stdout();
    rt_posix::console_restore();

    struct sigaction ign = {}, old_int, old_quit;
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGINT, &ign, &old_int);
    ::sigaction(SIGQUIT, &ign, &old_quit);
    rt_posix::signal_notes.starting = 0;
    if (rt_posix::signal_notes.start_interrupted) {
        ::sigaction(SIGINT, &old_int, nullptr);
        ::sigaction(SIGQUIT, &old_quit, nullptr);
        return interrupted_start();
    }
    sigset_t all, old_mask;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &old_mask);
    child_errno = 0;
    rt_posix::program_running(true);
    const pid_t pid = ::vfork();
    if (pid == 0)
        run_child(real, args, &old_mask);
    int err = pid < 0 ? errno : 0;
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    int result = -1;
    if (pid > 0) {
        const int status = wait_for(pid, name);
        if (child_errno) {
            err = child_errno;
        } else {
            if (status < 0)
                err = errno;
            result = status;
            rt_posix::terminal_reset();
        }
    }
    rt_posix::program_running(false);
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    rt_common::note_program_run();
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
    // Until the program starts (or SIGINT is ignored for it), Ctrl-C gives up
    // the start; a look refused what it needed fails it (errno says why).
    // A Ctrl-C that came while scripts run and the program was looked for
    // counts as one in the start.
    rt_posix::SignalNotes& notes = rt_posix::signal_notes;
    notes.start_interrupted = notes.watching && notes.interrupt_seen;
    notes.starting = 1;
    rt_posix::refusal = 0;
    char real[PATH_MAX];
    const bool resolved = rt_posix::resolve_name(path, real, sizeof real);
    if (resolved && rt_posix::refusal)
        errno = rt_posix::refusal;
    char** args =
        resolved && !rt_posix::refusal ? rt_posix::program_args(argv[0], argv[1]) : nullptr;
    if (!args) {
        notes.starting = 0;
        return errno == EINTR ? interrupted_start() : -1;
    }
    const int result = start_and_wait(path, real, args);
    const int e = errno;
    rt_posix::free_program_args(args);
    errno = e;
    return result;
}

} // namespace rt

namespace rt_posix {

void program_stopped(pid_t who, const char* name, int sig, sig_atomic_t& seen) {
    const bool with_it = signal_notes.continues != seen;
    if (!with_it && !stop_interpreter()) {
        if (name)
            report(name, ::strsignal(sig));
        else
            rt::fprintf(rt::std_err(), "%s\n", ::strsignal(sig));
    }
    seen = signal_notes.continues;
    ::kill(who, SIGCONT);
}

void terminate(int status) {
    status = rt_common::exit_status(status);
    console_restore();
    ::_exit(status);
}

} // namespace rt_posix
