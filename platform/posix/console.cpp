// The POSIX console: keys from standard input, the cursor on standard output.
//
// The screen behaves as a DOS screen of VT100/ANSI cells. The only sequences
// written are those the virtual screen composes (vscreen.h), all relative to
// where the cursor is known to be (the output of a started program is never
// seen here, but each prompt starts in column 1 after the interpreter's own
// "\n"), and ESC [ 0 SP q, the terminal's own cursor shape back, written on its
// own before a program starts, at the end and on a fatal signal. On a terminal
// what one key draws goes out in one write, when the next key is read.
//
// A DOS screen draws every control byte but bell, backspace, tab, line feed
// and carriage return as a glyph in a cell of its own; a terminal draws most
// of them in no cell at all, and the line editor would land off by a cell for
// each one in the line. So on a terminal the control bytes the interpreter
// writes (Ctrl-C typed into a line, say) are shown as their code page 437
// glyph in UTF-8 when the locale names UTF-8, else as "?", and NUL as a blank;
// escape (27) stays, so that a script's colour sequences still work. A file
// or pipe gets the bytes as they are.
//
// On a terminal whose characters are UTF-8, a well-formed sequence is one
// character of the cells the C library's tables give it, and the screen
// follows it so; a byte that is not part of one, and a character the tables
// call unprintable (C1 controls, which a terminal would act on), are shown
// as U+FFFD in one cell. The interpreter writes every character whole in one
// call, so a sequence still open at the end of a call is taken as broken.
//
// A fatal signal writes what standard output holds, puts the terminal back
// (while a program runs, to the settings found at start, since nothing will
// put them back when it ends) and then takes its course. SIGINT is fatal only
// while no script runs; during one it is noted, and the scripts end at the
// next line (rt::interrupted).
//
// When standard input is a terminal it is raw (no echo, no line buffering, no
// signals from keys, no CR/LF translation) only while a key is awaited, and is
// put back after every key, before a program starts, at exit and on a fatal
// signal. After a program ends the terminal gets the settings found at start
// again, so that one killed in raw mode (an editor) leaves no broken terminal
// behind; settings a program changes on purpose (stty) last only while it runs.
#include <errno.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include "keydecode.h"
#include "posix.h"
#include "rt.h"
#include "rtcommon.h"
#include "utf8.h"
#include "vscreen.h"

namespace {

constexpr int escape_wait_ms = 50; // after ESC: more bytes mean a sequence

rt_common::VScreen screen;
bool out_tty = false;
bool in_tty = false;
// While standard output is redirected: the console's screen and what it was.
rt_common::ScreenKeep kept_screen;
bool out_tty_at_start = false;
// Standard input is redirected: its end gives Ctrl-Z, and does not end the
// interpreter.
bool input_moved = false;
bool utf8 = false;      // the locale's characters are UTF-8
bool utf8_text = false; // ... and standard output is a terminal: see rt::char_length
// The locale whose character tables give the cells of a character; null when
// none could be loaded, and then every character is one cell.
locale_t cell_locale = locale_t(0);

// The code page 437 glyphs of the control bytes; null for those a terminal
// acts on as a DOS screen does (and NUL, shown as a blank).
const char* const control_glyphs[32] = {
    nullptr,  "\u263a", "\u263b", "\u2665", "\u2666", "\u2663", "\u2660", nullptr,
    nullptr,  nullptr,  nullptr,  "\u2642", "\u2640", nullptr,  "\u266b", "\u263c",
    "\u25ba", "\u25c4", "\u2195", "\u203c", "\u00b6", "\u00a7", "\u25ac", "\u21a8",
    "\u2191", "\u2193", "\u2192", nullptr,  "\u221f", "\u2194", "\u25b2", "\u25bc",
};

// What the terminal is given in place of byte c, one cell wide; null for c
// itself.
const char* shown_as(unsigned char c) {
    if (c == 0)
        return " ";
    const char* glyph = c < 32 ? control_glyphs[c] : c == 127 ? "\u2302" : nullptr;
    return glyph && !utf8 ? "?" : glyph;
}

// The locale in effect for characters (the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty) names UTF-8: "C.UTF-8", "en_US.utf8" ...
bool locale_is_utf8() {
    static const char* const names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* v = ::getenv(name);
        if (!v || !*v)
            continue;
        for (; *v; ++v) {
            if (::strncasecmp(v, "utf-8", 5) == 0 || ::strncasecmp(v, "utf8", 4) == 0)
                return true;
        }
        return false;
    }
    return false;
}

// The locale named by the environment, or else C.UTF-8, for its tables only:
// the process's own locale stays "C". A console set up again (as a harness
// running many interpreters in one process does) gives back the one before.
void load_cell_locale() {
    static const char* const names[] = {"", "C.UTF-8", "C.utf8"};
    if (cell_locale) {
        ::freelocale(cell_locale);
        cell_locale = locale_t(0);
    }
    for (const char* name : names) {
        cell_locale = ::newlocale(LC_CTYPE_MASK, name, locale_t(0));
        if (cell_locale)
            return;
    }
}

// Cells of the well-formed character of len bytes at s; -1 when the
// terminal is not to be given it.
int utf8_cells(const unsigned char* s, int len) {
    const uint32_t cp = rt_posix::utf8_decode(s, len);
    if (cp < 0x80)
        return 1;
    if (!cell_locale)
        return cp >= 0xa0 ? 1 : -1;
    const locale_t old = ::uselocale(cell_locale);
    const int cells = ::wcwidth(wchar_t(cp));
    ::uselocale(old);
    return cells;
}

// Terminal settings as found at start, and before each key; raw_on while
// they are changed.
struct termios at_start;
bool have_start = false;
struct termios cooked;
volatile sig_atomic_t raw_on = 0;

// Cursor shape chosen by the editor (0: never changed); shape_shown is clear
// while the terminal shows its own default (between keys, a program runs).
volatile sig_atomic_t cursor_shape = 0;
volatile sig_atomic_t shape_shown = 0;

rt_posix::KeyDecoder decoder;
unsigned char pending_keys[rt_posix::key_codes_max];
int pending_count = 0;
int pending_next = 0;
int char_rest = 0; // pending bytes of the character whose byte getch gave last

// The next of the pending keys, noting how many after it continue its character.
int take_pending() {
    const int i = pending_next++;
    if (char_rest > 0)
        --char_rest;
    else if (utf8_text)
        char_rest = rt_posix::utf8_length(pending_keys + i, pending_count - i) - 1;
    return pending_keys[i];
}

void write_all(const char* p, size_t n) {
    rt_posix::write_fd(1, p, n);
}

void update_size() {
    if (!out_tty)
        return;
    struct winsize ws;
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        rt_common::vscreen_resize(screen, ws.ws_col, ws.ws_row);
}

// SIGWINCH: the terminal's size changed. While resize_cols is not 0 (the
// editor waits for a key), a new width becomes rt::key_resize between two
// keys, and resize_cols the width the editor has then.
volatile sig_atomic_t size_changed = 0;
int resize_cols = 0;

void on_resize(int) {
    size_changed = 1;
}

// Without SA_RESTART, so that a wait for a key ends and the size is seen.
void catch_resize() {
    struct sigaction sa = {};
    sa.sa_handler = on_resize;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGWINCH, &sa, nullptr);
}

// The size read again after a SIGWINCH; true when the editor is to lay its
// line out again.
bool width_changed() {
    if (size_changed) {
        size_changed = 0;
        update_size();
    }
    if (!resize_cols || resize_cols == screen.cols)
        return false;
    resize_cols = screen.cols;
    return true;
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

// Into standard output's buffer, which the next key read writes.
void show_shape() {
    if (!cursor_shape || shape_shown)
        return;
    rt_common::vscreen_shape(screen, cursor_shape);
    shape_shown = 1;
}

// ---- Signals -------------------------------------------------------------------
constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                 SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

volatile sig_atomic_t watching = 0;       // a script runs: SIGINT is noted
volatile sig_atomic_t interrupt_seen = 0; // noted, not yet asked for
volatile sig_atomic_t sigint_seen = 0;    // noted, or a program died of it (sigint_since)
volatile sig_atomic_t program_runs = 0;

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

// Async-signal-safe: only poll, write, tcsetattr, signal and raise. Output is
// written as far as it had got; a call interrupted halfway may lose its
// own text, never what came before. (Not into a broken pipe: nobody reads.)
void on_fatal(int sig) {
    if (sig == SIGINT && watching) {
        interrupt_seen = 1;
        sigint_seen = 1;
        return;
    }
    if (sig != SIGPIPE)
        write_held_output();
    restore_terminal();
    if (program_runs && have_start)
        ::tcsetattr(0, TCSANOW, &at_start);
    ::signal(sig, SIG_DFL);
    ::raise(sig); // delivered when the handler returns
}

void on_stop(int);

// Every signal given a handler of ours, so that a child about to start a
// program can give them back their default action (uncatch_signals).
sigset_t caught;

void catch_stop() {
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTSTP, &sa, nullptr);
    sigaddset(&caught, SIGTSTP);
}

// Stopped while a key is awaited: cooked while stopped, raw again after.
// While a program runs (stopped with it, as the terminal stops the whole
// job), the settings found at start while stopped, and the program's again
// after, as a shell does for a job.
void on_stop(int) {
    const int saved_errno = errno;
    const bool was_raw = raw_on;
    restore_terminal();
    struct termios program_settings;
    const bool program = program_runs && have_start && ::tcgetattr(0, &program_settings) == 0;
    if (program)
        ::tcsetattr(0, TCSANOW, &at_start);
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr); // stops here until continued
    catch_stop();
    if (program)
        ::tcsetattr(0, TCSANOW, &program_settings);
    if (was_raw)
        raw_enter();
    errno = saved_errno;
}

void install_signal_handlers() {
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
    if (in_tty && ::sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
        catch_stop();
}

// One byte from standard input; -1 when the wait ran out first (timeout_ms
// at or above 0), -2 when the terminal's size changed during it; at end of
// input or hang-up the interpreter ends, with the status it has reached.
int read_byte(int timeout_ms) {
    for (;;) {
        if (timeout_ms >= 0) {
            struct pollfd pfd = {0, POLLIN, 0};
            const int r = ::poll(&pfd, 1, timeout_ms);
            if (r == 0)
                return -1;
            if (r < 0 && errno == EINTR) {
                if (size_changed)
                    return -2;
                continue;
            }
        }
        unsigned char c;
        rt_posix::outside_event();
        const ssize_t r = ::read(0, &c, 1);
        if (r == 1)
            return c;
        if (r < 0 && errno == EINTR) {
            if (interrupt_seen)
                return 3; // SIGINT from elsewhere: as if Ctrl-C were typed
            if (size_changed)
                return -2;
            continue;
        }
        if (input_moved)
            return 26; // the end of a file that a line gave as input
        restore_terminal();
        rt_posix::terminate(corvel_status());
    }
}

// The next key from a terminal: bytes are read until they make a key. A new
// width is a key of its own between two keys, never inside one.
int read_terminal_key() {
    for (;;) {
        const bool between = !rt_posix::key_waiting(decoder) && !rt_posix::key_in_sequence(decoder);
        if (between && width_changed())
            return rt::key_resize;
        const int timeout = rt_posix::key_waiting(decoder) ? escape_wait_ms : -1;
        const int b = read_byte(timeout);
        if (b == -2)
            continue;
        const int n =
            b < 0 ? rt_posix::key_timeout(decoder, pending_keys)
                  : rt_posix::key_feed(decoder, static_cast<unsigned char>(b), pending_keys);
        if (n > 0) {
            pending_count = n;
            return take_pending();
        }
    }
}

// A byte of a file or pipe that is a key (the LF of a CR LF pair is none).
rt_common::RedirectedKeys piped_keys;

unsigned char read_piped_byte() {
    for (;;) {
        const auto c = static_cast<unsigned char>(read_byte(-1));
        if (rt_common::keep_redirected_key(piped_keys, c))
            return c;
    }
}

// A key from a file or pipe: a byte, and on a UTF-8 terminal the bytes of a
// whole character with it (a byte that breaks one off is a key of its own).
int read_piped_key() {
    pending_keys[0] = read_piped_byte();
    pending_count = 1;
    const int len = utf8_text ? rt_posix::utf8_lead_length(pending_keys[0]) : 1;
    while (pending_count < len) {
        const unsigned char b = read_piped_byte();
        pending_keys[pending_count++] = b;
        if (!rt_posix::utf8_continues(pending_keys, pending_count - 1, b))
            break;
    }
    return take_pending();
}

} // namespace

namespace rt_posix {

void console_init() {
    out_tty = ::isatty(1);
    in_tty = ::isatty(0);
    out_tty_at_start = out_tty;
    kept_screen = rt_common::ScreenKeep{};
    input_moved = false;
    // A VT100 terminal holds the cursor in the last column after a character
    // is drawn there, where a DOS screen has moved on to the next row: the
    // screen makes the wrap explicit. A file or pipe gets the text exactly as
    // written (the wrap only before a cursor move, in plain "\n" line ends).
    screen.crlf = out_tty;
    screen.terminal = out_tty;
    utf8 = locale_is_utf8();
    utf8_text = utf8 && out_tty;
    // Nothing of the keys of an earlier console (in a harness that runs many
    // interpreters in one process) is left over.
    decoder = rt_posix::KeyDecoder{};
    pending_count = pending_next = char_rest = 0;
    piped_keys = rt_common::RedirectedKeys{};
    decoder.utf8 = utf8_text;
    if (utf8_text)
        load_cell_locale();
    update_size();
    if (in_tty)
        have_start = ::tcgetattr(0, &at_start) == 0;
    install_signal_handlers();
    if (in_tty && out_tty)
        catch_resize();
}

void console_restore() {
    restore_terminal();
}

void uncatch_signals() {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&caught, sig) == 1)
            ::sigaction(sig, &dfl, nullptr);
}

void terminal_reset() {
    if (have_start)
        ::tcsetattr(0, TCSANOW, &at_start);
}

void program_running(bool on) {
    program_runs = on;
}

void note_interrupt() {
    sigint_seen = 1;
    if (watching)
        interrupt_seen = 1;
}

bool sigint_since() {
    const bool seen = sigint_seen;
    sigint_seen = 0;
    return seen;
}

} // namespace rt_posix

namespace rt_common {

void console_moved(int handle, bool original) {
    if (handle == 0) {
        in_tty = ::isatty(0);
        input_moved = !original;
        piped_keys = RedirectedKeys{};
        return;
    }
    vscreen_moved(screen, kept_screen, original);
    out_tty = original ? out_tty_at_start : ::isatty(1);
    if (!original)
        screen.crlf = screen.terminal = out_tty;
    utf8_text = utf8 && out_tty;
    update_size();
}

OutMode stdout_mode() {
    return out_tty ? OutMode::each_line : OutMode::held;
}

void console_put(const char* p, size_t n) {
    const char* run = p; // not yet handed on
    const char* const end = p + n;
    if (out_tty) {
        while (p < end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            const char* text = shown_as(c);
            if (!text && (c < 0x80 || !utf8_text)) {
                ++p;
                continue;
            }
            vscreen_feed(screen, run, size_t(p - run));
            run = p;
            if (vscreen_in_escape(screen)) {
                ++p; // a byte of someone's sequence goes as it is
                continue;
            }
            const auto* u = reinterpret_cast<const unsigned char*>(p);
            const int len = text ? 1 : rt_posix::utf8_length(u, int(end - p));
            const int cells = text || len == 1 ? 1 : utf8_cells(u, len);
            if (text)
                vscreen_cell(screen, text, strlen(text));
            else if (cells < 0 || len == 1)
                vscreen_cell(screen, "\ufffd", 3);
            else
                vscreen_char(screen, p, size_t(len), cells);
            p += len;
            run = p;
        }
    }
    vscreen_feed(screen, run, size_t(end - run));
}

} // namespace rt_common

namespace rt {

// What the screen shows before the wait (the editor's update for the last key,
// a settled wrap, the cursor shape) goes out in one write.
int getch() {
    if (pending_next < pending_count) {
        rt_common::flush_stdout();
        return take_pending();
    }
    pending_count = pending_next = char_rest = 0;
    rt_common::vscreen_settle(screen);
    if (!in_tty) {
        rt_common::flush_stdout();
        return read_piped_key();
    }
    update_size();
    show_shape();
    rt_common::flush_stdout();
    raw_enter();
    const int key = read_terminal_key();
    if (raw_on) {
        ::tcsetattr(0, TCSANOW, &cooked);
        raw_on = 0;
    }
    return key;
}

bool key_continues() {
    return char_rest > 0;
}

void resize_keys(bool on) {
    size_changed = 0;
    update_size();
    resize_cols = on ? screen.cols : 0;
}

int char_length(const char* s, int n) {
    return utf8_text ? rt_posix::utf8_length(reinterpret_cast<const unsigned char*>(s), n) : 1;
}

// As the screen follows the character: what it shows as U+FFFD takes one cell.
int char_cells(const char* s, int len) {
    if (!utf8_text || len < 2)
        return 1;
    const int cells = utf8_cells(reinterpret_cast<const unsigned char*>(s), len);
    return cells < 0 ? 1 : cells;
}

void watch_interrupt(bool on) {
    interrupt_seen = 0;
    watching = on;
}

bool interrupted() {
    if (!interrupt_seen)
        return false;
    interrupt_seen = 0;
    return true;
}

// The screen has followed every byte given to printf, written or not.
int wherex() {
    return screen.x;
}

int wherey() {
    return screen.y;
}

int screen_cols() {
    return screen.cols;
}

void gotoxy(int x, int y) {
    rt_common::vscreen_goto(screen, rt_common::vscreen_clamp(x, screen.cols),
                            rt_common::vscreen_clamp(y, screen.rows));
}

void _setcursortype(int type) {
    cursor_shape = type == solid_cursor ? solid_cursor : normal_cursor;
    shape_shown = 0;
    show_shape();
}

} // namespace rt
