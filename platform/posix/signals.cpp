// The signals the POSIX console catches, and what their handlers do.
//
// A fatal signal writes what standard output holds, puts the terminal back
// (while a program runs, to the settings found at start, since nothing will
// put them back when it ends) and then takes its course. SIGINT is fatal only
// while no script runs; during one it is noted, and the scripts end at the
// next line (rt::interrupted). SIGTSTP while a key is awaited gives the
// terminal back cooked while the interpreter is stopped. SIGWINCH notes that
// the terminal's size is to be asked again.
//
// Every handler is async-signal-safe: poll, write, tcgetattr, tcsetattr,
// sigaction, sigprocmask, signal and raise, through the console's own
// functions for the terminal (console_restore, console_stop and
// console_continue).
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "posix.h"
#include "rtcommon.h"

namespace {

constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                 SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

// Every signal given a handler of ours, so that a child about to start a
// program can give them back their default action (uncatch_signals).
sigset_t caught;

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

void on_stop(int);

void catch_stop() {
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTSTP, &sa, nullptr);
    sigaddset(&caught, SIGTSTP);
}

void on_stop(int) {
    const int saved_errno = errno;
    rt_posix::console_stop();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr); // stops here until continued
    catch_stop();
    rt_posix::console_continue();
    errno = saved_errno;
}

void on_resize(int) {
    rt_posix::signal_notes.resized = 1;
}

} // namespace

namespace rt_posix {

SignalNotes signal_notes;

void catch_signals(bool stop) {
    sigemptyset(&caught);
    for (const int sig : fatal_signals) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // left ignored, as it was given to us
        struct sigaction sa = {};
        sa.sa_handler = on_fatal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
        sigaddset(&caught, sig);
    }
    struct sigaction old;
    if (stop && ::sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
        catch_stop();
}

void catch_resize(bool wait_ends) {
    struct sigaction sa = {};
    sa.sa_handler = on_resize;
    sa.sa_flags = wait_ends ? 0 : SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGWINCH, &sa, nullptr);
}

void uncatch_signals() {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&caught, sig) == 1)
            ::sigaction(sig, &dfl, nullptr);
}

} // namespace rt_posix
