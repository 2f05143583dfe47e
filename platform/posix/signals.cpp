// The signals the POSIX console catches, and what their handlers do.
//
// A fatal signal writes what standard output holds, puts the terminal back
// (while a program runs, to the settings found at start, since nothing will
// put them back when it ends) and then takes its course. SIGINT is fatal only
// while no script runs; during one it is noted, and the scripts end at the
// next line (rt::interrupted). While a program's start is made ready it is
// noted too, and the program is not started. SIGTSTP while a key is awaited
// gives the terminal back cooked while the interpreter is stopped. SIGWINCH
// notes that the terminal's size is to be asked again.
//
// Every handler is async-signal-safe: getpid, poll, write, tcgetattr, tcsetattr,
// sigaction, sigprocmask, signal and raise, through the console's own
// functions for the terminal (console_restore, console_stop and
// console_continue). SIGCONT is counted, so that a wait for a program can
// tell whether the interpreter was stopped meanwhile.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "posix.h"
#include "rtcommon.h"

namespace {

constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                 SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

// The interpreter's own process (or pipeline stage). A child made by vfork to
// start a program shares our memory until it execs, which gives every caught
// signal its default action; a handler that runs in that child before then
// must not touch our state. It does there what the default action does: each
// handler first asks in_child.
pid_t own_pid;

bool in_child() {
    return ::getpid() != own_pid;
}

// In such a child: the signal's default action, as after the exec.
void act_by_default(int sig) {
    ::signal(sig, SIG_DFL);
    ::raise(sig); // delivered when the handler returns
}

// What standard output holds, from a signal handler: in pieces that fit, each
// once the reader has taken what came before, so that a reader that stopped
// reading (a terminal held with Ctrl-S, a stuck pipe) cannot keep the
// interpreter from ending; then the rest is lost.
void write_held_output() {
    constexpr size_t piece = 512;
    constexpr int reader_wait_ms = 500;
    rt_common::OutBuf& out = rt_common::std_out_buf;
    const char* p = out.buf;
    size_t n = out.len;
    out.len = 0;
    while (n > 0) {
        struct pollfd pfd = {1, POLLOUT, 0};
        if (::poll(&pfd, 1, reader_wait_ms) <= 0 || !(pfd.revents & POLLOUT))
            return;
        const ssize_t w = ::write(1, p, n < piece ? n : piece);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

// Output is written as far as it had got; a call interrupted halfway may lose
// its own text, never what came before. (Not into a broken pipe: nobody
// reads.)
void on_fatal(int sig) {
    if (in_child())
        return act_by_default(sig);
    if ((sig == SIGINT || sig == SIGQUIT) && rt_posix::signal_notes.program_waited)
        return;
    if (sig == SIGINT && rt_posix::signal_notes.starting) {
        rt_posix::signal_notes.start_interrupted = 1;
        return;
    }
    if (sig == SIGINT && rt_posix::signal_notes.watching) {
        rt_posix::signal_notes.interrupt_seen = 1;
        rt_posix::signal_notes.sigint_seen = 1;
        return;
    }
    if (sig != SIGPIPE)
        write_held_output();
    rt_posix::console_restore();
    ::signal(sig, SIG_DFL);
    ::raise(sig); // delivered when the handler returns
}

void on_stop(int sig) {
    if (in_child())
        return act_by_default(sig);
    rt_posix::stop_interpreter();
}

void on_continue(int) {
    if (!in_child())
        rt_posix::signal_notes.continues = rt_posix::signal_notes.continues + 1;
}

void on_resize(int) {
    if (!in_child())
        rt_posix::signal_notes.resized = 1;
}

void handle(int sig, void (*handler)(int), int flags) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

} // namespace

namespace rt_posix {

SignalNotes signal_notes;

void own_process() {
    own_pid = ::getpid();
}

void catch_signals(bool stop) {
    own_process();
    for (const int sig : fatal_signals) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // left ignored, as it was given to us
        handle(sig, on_fatal, 0);
    }
    struct sigaction old;
    if (stop && ::sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
        handle(SIGTSTP, on_stop, 0);
    handle(SIGCONT, on_continue, SA_RESTART);
}

bool stop_interpreter() {
    const int saved_errno = errno;
    struct sigaction dfl = {}, old;
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTSTP, &dfl, &old);
    if (old.sa_handler == SIG_IGN) { // given to us ignored: not to be stopped
        ::sigaction(SIGTSTP, &old, nullptr);
        return false;
    }
    console_stop();
    sigset_t set, mask;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_BLOCK, &set, &mask);
    const sig_atomic_t continues = signal_notes.continues;
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr); // stops here until continued
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGTSTP, &old, nullptr);
    console_continue();
    errno = saved_errno;
    return signal_notes.continues != continues;
}

void catch_resize(bool wait_ends) {
    struct sigaction sa = {};
    sa.sa_handler = on_resize;
    sa.sa_flags = wait_ends ? 0 : SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGWINCH, &sa, nullptr);
}

} // namespace rt_posix
