// The POSIX console: keys from standard input, the cursor on standard output.
//
// The screen behaves as a DOS screen of VT100/ANSI cells. The only sequences
// written are these, all relative to where the cursor is known to be (the
// output of a started program is never seen here, but each prompt starts in
// column 1 after the interpreter's own "\n"):
//   ESC [ n A / B / C / D   cursor up, down, right, left by n
//   CR                      to column 1
//   ESC [ n SP q            cursor shape (DECSCUSR): 1 block, 3 underline, 0 default
//
// When standard input is a terminal it is raw (no echo, no line buffering, no
// signals from keys, no CR/LF translation) only while a key is awaited, and is
// put back after every key, before a program starts, at exit and on a fatal
// signal.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "keydecode.h"
#include "posix.h"
#include "rt.h"
#include "vscreen.h"

namespace {

constexpr int escape_wait_ms = 50; // after ESC: more bytes mean a sequence

rt_common::VScreen screen;
bool out_tty = false;
bool in_tty = false;

// Terminal settings as found before each key; raw_on while they are changed.
struct termios cooked;
volatile sig_atomic_t raw_on = 0;

// Cursor shape chosen by the editor (0: never changed); shape_shown is clear
// while the terminal shows its own default (between keys, a program runs).
volatile sig_atomic_t cursor_shape = 0;
volatile sig_atomic_t shape_shown = 0;

rt_posix::KeyDecoder decoder;
unsigned char pending_keys[2];
int pending_count = 0;
int pending_next = 0;

void write_all(const char* p, size_t n) {
    rt_posix::write_fd(1, p, n);
}

// A VT100 terminal holds the cursor in the last column after a character is
// drawn there, where a DOS screen has moved on to the next row. Before any
// other byte or a cursor move the wrap is made explicit, so that both show
// the same. A file or pipe keeps plain "\n" line ends.
void settle_wrap() {
    if (!screen.edge)
        return;
    screen.edge = false;
    if (out_tty)
        write_all("\r\n", 2);
    else
        write_all("\n", 1);
}

void update_size() {
    if (!out_tty)
        return;
    struct winsize ws;
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        rt_common::vscreen_resize(screen, ws.ws_col, ws.ws_row);
}

// Async-signal-safe: only tcsetattr and write.
void restore_terminal() {
    if (raw_on) {
        ::tcsetattr(0, TCSANOW, &cooked);
        raw_on = 0;
    }
    if (shape_shown && out_tty) {
        write_all("\033[0 q", 5);
        shape_shown = 0;
    }
}

void raw_enter() {
    if (::tcgetattr(0, &cooked) != 0)
        return;
    struct termios raw = cooked;
    raw.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(0, TCSANOW, &raw) == 0)
        raw_on = 1;
}

void show_shape() {
    if (!cursor_shape || shape_shown)
        return;
    write_all(cursor_shape == rt::solid_cursor ? "\033[1 q" : "\033[3 q", 5);
    shape_shown = 1;
}

// ---- Signals: a fatal one puts the terminal back and then takes its course.
constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                 SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

void on_fatal(int sig) {
    restore_terminal();
    ::signal(sig, SIG_DFL);
    ::raise(sig); // delivered when the handler returns
}

void on_stop(int);

void catch_stop() {
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTSTP, &sa, nullptr);
}

// Stopped while a key is awaited: cooked while stopped, raw again after.
void on_stop(int) {
    const int saved_errno = errno;
    const bool was_raw = raw_on;
    restore_terminal();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr); // stops here until continued
    catch_stop();
    if (was_raw)
        raw_enter();
    errno = saved_errno;
}

void install_signal_handlers() {
    for (const int sig : fatal_signals) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // left ignored, as it was given to us
        struct sigaction sa = {};
        sa.sa_handler = on_fatal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
    struct sigaction old;
    if (::sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
        catch_stop();
}

// One byte from standard input; -1 when the wait ran out first (timeout_ms
// at or above 0), and the interpreter ends at end of input or hang-up.
int read_byte(int timeout_ms) {
    for (;;) {
        if (timeout_ms >= 0) {
            struct pollfd pfd = {0, POLLIN, 0};
            const int r = ::poll(&pfd, 1, timeout_ms);
            if (r == 0)
                return -1;
            if (r < 0 && errno == EINTR)
                continue;
        }
        unsigned char c;
        const ssize_t r = ::read(0, &c, 1);
        if (r == 1)
            return c;
        if (r < 0 && errno == EINTR)
            continue;
        restore_terminal();
        rt_posix::terminate(0);
    }
}

// The next key from a terminal: bytes are read until they make a key.
int read_terminal_key() {
    for (;;) {
        const int timeout = rt_posix::key_escape_pending(decoder) ? escape_wait_ms : -1;
        const int b = read_byte(timeout);
        const int n =
            b < 0 ? rt_posix::key_timeout(decoder, pending_keys)
                  : rt_posix::key_feed(decoder, static_cast<unsigned char>(b), pending_keys);
        if (n > 0) {
            pending_count = n;
            pending_next = 1;
            return pending_keys[0];
        }
    }
}

} // namespace

namespace rt_posix {

void console_init() {
    out_tty = ::isatty(1);
    in_tty = ::isatty(0);
    update_size();
    if (in_tty)
        install_signal_handlers();
}

bool stdout_is_terminal() {
    return out_tty;
}

void console_write(const char* p, size_t n) {
    char buf[512];
    size_t len = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (screen.edge && !rt_common::vscreen_draws(c)) {
            if (len + 2 > sizeof buf) {
                write_all(buf, len);
                len = 0;
            }
            if (out_tty)
                buf[len++] = '\r';
            buf[len++] = '\n';
            screen.edge = false;
        }
        rt_common::vscreen_put(screen, c);
        if (len == sizeof buf) {
            write_all(buf, len);
            len = 0;
        }
        buf[len++] = p[i];
    }
    write_all(buf, len);
}

void console_restore() {
    restore_terminal();
}

} // namespace rt_posix

namespace rt {

int getch() {
    rt_posix::flush_stdout();
    if (pending_next < pending_count)
        return pending_keys[pending_next++];
    pending_count = pending_next = 0;
    settle_wrap();
    if (!in_tty)
        return read_byte(-1);
    update_size();
    show_shape();
    raw_enter();
    const int key = read_terminal_key();
    if (raw_on) {
        ::tcsetattr(0, TCSANOW, &cooked);
        raw_on = 0;
    }
    return key;
}

int wherex() {
    rt_posix::flush_stdout();
    return screen.x;
}

int wherey() {
    rt_posix::flush_stdout();
    return screen.y;
}

int screen_cols() {
    return screen.cols;
}

void gotoxy(int x, int y) {
    rt_posix::flush_stdout();
    settle_wrap();
    if (x < 1)
        x = 1;
    if (x > screen.cols)
        x = screen.cols;
    if (y < 1)
        y = 1;
    if (y > screen.rows)
        y = screen.rows;
    char seq[40];
    int n = 0;
    auto csi = [&](int count, char final) {
        char d[12];
        int k = 0;
        do {
            d[k++] = char('0' + count % 10);
            count /= 10;
        } while (count);
        seq[n++] = 27;
        seq[n++] = '[';
        while (k)
            seq[n++] = d[--k];
        seq[n++] = final;
    };
    if (y < screen.y)
        csi(screen.y - y, 'A');
    else if (y > screen.y)
        csi(y - screen.y, 'B');
    if (x == 1 && screen.x != 1)
        seq[n++] = '\r';
    else if (x > screen.x)
        csi(x - screen.x, 'C');
    else if (x < screen.x)
        csi(screen.x - x, 'D');
    write_all(seq, size_t(n));
    screen.x = x;
    screen.y = y;
}

void _setcursortype(int type) {
    rt_posix::flush_stdout();
    settle_wrap();
    cursor_shape = type == solid_cursor ? solid_cursor : normal_cursor;
    shape_shown = 0;
    show_shape();
}

} // namespace rt
