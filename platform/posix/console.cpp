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
// bell, tab and escape (27) act as usual, so that a script's colour sequences
// still work, except in a name (rt::fputs_name: every control byte shown so,
// also on standard error when it is a terminal) and in the line being edited
// (rt::put_edited), where every control byte is shown so. A file or pipe gets
// the bytes as they are (but "?" for a control byte of the edited line).
//
// On a terminal whose characters are UTF-8, a well-formed sequence is one
// character of the cells the C library's tables give it, and the screen
// follows it so; a byte that is not part of one, and a character the tables
// call unprintable (C1 controls, which a terminal would act on), are shown
// as U+FFFD in one cell. The interpreter writes every character whole in one
// call, so a sequence still open at the end of a call is taken as broken.
//
// When standard input is a terminal it is raw (no echo, no line buffering, no
// signals from keys, no CR/LF translation) only while a key is awaited, and is
// put back after every key, before a program starts, at exit and on a fatal
// signal (signals.cpp has the handlers). After a program ends the terminal
// gets the settings found at start again, so that one killed in raw mode (an
// editor) leaves no broken terminal behind; settings a program changes on
// purpose (stty) last only while it runs. The terminal's size is asked at
// start and again after SIGWINCH only.
#include <errno.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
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

// The terminal: what was found at start, and how it is now. The signal
// handlers change it too (console_restore, console_stop, console_continue).
struct Terminal {
    bool in_tty;
    bool out_tty;
    bool have_start;
    struct termios at_start;
    struct termios cooked;        // as it was before the key now awaited
    volatile sig_atomic_t raw_on; // while a key is awaited
    volatile sig_atomic_t program_runs;
    // Cursor shape chosen by the editor (0: never changed); shape_shown is
    // clear while the terminal shows its own default (between keys, while a
    // program runs).
    volatile sig_atomic_t cursor_shape;
    volatile sig_atomic_t shape_shown;
    // While stopped: what console_continue puts back.
    bool stopped_raw;
    bool stopped_program;
    struct termios program_settings;
    bool out_at_start; // out_tty as found at start, for when a redirection ends
    // Standard input is redirected: its end gives Ctrl-Z, and does not end the
    // interpreter.
    bool in_moved;
};
Terminal term;

// What the screen shows, cell by cell, and how many cells a character takes.
struct Cells {
    rt_common::VScreen screen;
    bool utf8;      // the locale's characters are UTF-8
    bool utf8_text; // ... and standard output is a terminal: see rt::char_length
    // The locale whose character tables give the cells of a character; null
    // when none could be loaded, and then every character is one cell.
    locale_t locale;
    // While standard output is redirected: the screen followed before.
    rt_common::ScreenKeep kept;
};
Cells cells;

// Keys read from standard input and not yet given by getch.
struct KeyQueue {
    rt_posix::KeyDecoder decoder;
    unsigned char pending[rt_posix::key_codes_max];
    int count = 0;
    int next = 0;
    int char_rest = 0;               // pending bytes of the character whose byte getch gave last
    rt_common::RedirectedKeys piped; // from a file or pipe: a CR LF pair is one key
    // While not 0 (the editor waits for a key), the width the editor has: a
    // new one becomes rt::key_resize between two keys.
    int resize_cols = 0;
};
KeyQueue keys;

// The code page 437 glyphs of the control bytes (NUL a blank), and of 127.
const char* const control_glyphs[32] = {
    " ",      "\u263a", "\u263b", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",
    "\u25d8", "\u25cb", "\u25d9", "\u2642", "\u2640", "\u266a", "\u266b", "\u263c",
    "\u25ba", "\u25c4", "\u2195", "\u203c", "\u00b6", "\u00a7", "\u25ac", "\u21a8",
    "\u2191", "\u2193", "\u2192", "\u2190", "\u221f", "\u2194", "\u25b2", "\u25bc",
};
const char delete_glyph[] = "\u2302";

// A control byte that a terminal acts on as a DOS screen does: bell,
// backspace, tab, line feed, carriage return, and escape (so that a script's
// colour sequences work).
constexpr bool acts_on(unsigned char c) {
    return c == 7 || c == 8 || c == 9 || c == 10 || c == 13 || c == 27;
}

// The glyph of control byte c (one cell), "?" where the locale's characters
// are not UTF-8; null for any other byte.
const char* glyph_of(unsigned char c) {
    const char* glyph = c < 32 ? control_glyphs[c] : c == 127 ? delete_glyph : nullptr;
    return glyph && !cells.utf8 && c != 0 ? "?" : glyph;
}

// What the terminal is given in place of byte c of text, one cell wide; null
// for c itself. In the edited line every control byte is shown.
const char* shown_as(unsigned char c) {
    return acts_on(c) && !rt_common::edited_text ? nullptr : glyph_of(c);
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
    if (cells.locale) {
        ::freelocale(cells.locale);
        cells.locale = locale_t(0);
    }
    for (const char* name : names) {
        cells.locale = ::newlocale(LC_CTYPE_MASK, name, locale_t(0));
        if (cells.locale)
            return;
    }
}

// Cells of the well-formed character of len bytes at s; -1 when the
// terminal is not to be given it.
int utf8_cells(const unsigned char* s, int len) {
    const uint32_t cp = rt_posix::utf8_decode(s, len);
    if (cp < 0x80)
        return 1;
    if (!cells.locale)
        return cp >= 0xa0 ? 1 : -1;
    const locale_t old = ::uselocale(cells.locale);
    const int width = ::wcwidth(wchar_t(cp));
    ::uselocale(old);
    return width;
}

// The next of the pending keys, noting how many after it continue its character.
int take_pending() {
    const int i = keys.next++;
    if (keys.char_rest > 0)
        --keys.char_rest;
    else if (cells.utf8_text)
        keys.char_rest = rt_posix::utf8_length(keys.pending + i, keys.count - i) - 1;
    return keys.pending[i];
}

void write_all(const char* p, size_t n) {
    rt_posix::write_fd(1, p, n);
}

void update_size() {
    if (!term.out_tty)
        return;
    struct winsize ws;
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        rt_common::vscreen_resize(cells.screen, ws.ws_col, ws.ws_row);
}

// The size asked again when SIGWINCH says it changed.
void follow_size() {
    if (!rt_posix::signal_notes.resized)
        return;
    rt_posix::signal_notes.resized = 0;
    update_size();
}

// The width has changed since the editor laid its line out: it is to lay it
// out again.
bool width_changed() {
    follow_size();
    if (!keys.resize_cols || keys.resize_cols == cells.screen.cols)
        return false;
    keys.resize_cols = cells.screen.cols;
    return true;
}

// Async-signal-safe: only tcsetattr and write.
void restore_terminal() {
    if (term.raw_on) {
        ::tcsetattr(0, TCSANOW, &term.cooked);
        term.raw_on = 0;
    }
    if (term.shape_shown && term.out_tty) {
        write_all("\033[0 q", 5);
        term.shape_shown = 0;
    }
}

void raw_enter() {
    if (::tcgetattr(0, &term.cooked) != 0)
        return;
    struct termios raw = term.cooked;
    raw.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(0, TCSANOW, &raw) == 0)
        term.raw_on = 1;
}

// Into standard output's buffer, which the next key read writes.
void show_shape() {
    if (!term.cursor_shape || term.shape_shown)
        return;
    rt_common::vscreen_shape(cells.screen, term.cursor_shape);
    term.shape_shown = 1;
}

// One byte from standard input; -1 when the wait ran out first (timeout_ms
// at or above 0), -2 when the terminal's size changed during it; at end of
// input or hang-up the interpreter ends, with the status it has reached.
int read_byte(int timeout_ms) {
    const rt_posix::SignalNotes& notes = rt_posix::signal_notes;
    for (;;) {
        if (timeout_ms >= 0) {
            struct pollfd pfd = {0, POLLIN, 0};
            const int r = ::poll(&pfd, 1, timeout_ms);
            if (r == 0)
                return -1;
            if (r < 0 && errno == EINTR) {
                if (notes.resized)
                    return -2;
                continue;
            }
        }
        unsigned char c;
        const ssize_t r = ::read(0, &c, 1);
        if (r == 1)
            return c;
        if (r < 0 && errno == EINTR) {
            if (notes.interrupt_seen)
                return 3; // SIGINT from elsewhere: as if Ctrl-C were typed
            if (notes.resized)
                return -2;
            continue;
        }
        if (term.in_moved)
            return 26; // the end of a file that a line gave as input
        restore_terminal();
        rt_posix::terminate(corvel_status());
    }
}

// The next key from a terminal: bytes are read until they make a key. A new
// width is a key of its own between two keys, never inside one.
int read_terminal_key() {
    for (;;) {
        const bool between =
            !rt_posix::key_waiting(keys.decoder) && !rt_posix::key_in_sequence(keys.decoder);
        if (between && width_changed())
            return rt::key_resize;
        const int timeout = rt_posix::key_waiting(keys.decoder) ? escape_wait_ms : -1;
        const int b = read_byte(timeout);
        if (b == -2)
            continue;
        const int n =
            b < 0 ? rt_posix::key_timeout(keys.decoder, keys.pending)
                  : rt_posix::key_feed(keys.decoder, static_cast<unsigned char>(b), keys.pending);
        if (n > 0) {
            keys.count = n;
            return take_pending();
        }
    }
}

// A byte of a file or pipe that is a key (the LF of a CR LF pair is none).
unsigned char read_piped_byte() {
    for (;;) {
        const auto c = static_cast<unsigned char>(read_byte(-1));
        if (rt_common::keep_redirected_key(keys.piped, c))
            return c;
    }
}

// A key from a file or pipe: a byte, and on a UTF-8 terminal the bytes of a
// whole character with it (a byte that breaks one off is a key of its own).
int read_piped_key() {
    keys.pending[0] = read_piped_byte();
    keys.count = 1;
    const int len = cells.utf8_text ? rt_posix::utf8_lead_length(keys.pending[0]) : 1;
    while (keys.count < len) {
        const unsigned char b = read_piped_byte();
        keys.pending[keys.count++] = b;
        if (!rt_posix::utf8_continues(keys.pending, keys.count - 1, b))
            break;
    }
    return take_pending();
}

} // namespace

namespace rt_posix {

void console_init() {
    term.out_tty = ::isatty(1);
    term.in_tty = ::isatty(0);
    term.out_at_start = term.out_tty;
    term.in_moved = false;
    cells.kept = rt_common::ScreenKeep{};
    // A VT100 terminal holds the cursor in the last column after a character
    // is drawn there, where a DOS screen has moved on to the next row: the
    // screen makes the wrap explicit. A file or pipe gets the text exactly as
    // written (the wrap only before a cursor move, in plain "\n" line ends).
    cells.screen.crlf = term.out_tty;
    cells.screen.terminal = term.out_tty;
    cells.utf8 = locale_is_utf8();
    cells.utf8_text = cells.utf8 && term.out_tty;
    // Nothing of the keys of an earlier console (in a harness that runs many
    // interpreters in one process) is left over.
    keys = KeyQueue{};
    keys.decoder.utf8 = cells.utf8_text;
    if (cells.utf8_text)
        load_cell_locale();
    update_size();
    if (term.in_tty)
        term.have_start = ::tcgetattr(0, &term.at_start) == 0;
    catch_signals(term.in_tty);
    if (term.out_tty)
        catch_resize(term.in_tty);
}

void console_restore() {
    restore_terminal();
    if (term.program_runs && term.have_start)
        ::tcsetattr(0, TCSANOW, &term.at_start);
}

// Cooked while stopped, and raw again after when a key was awaited. While a
// program runs (stopped with it, as the terminal stops the whole job), the
// settings found at start while stopped, and the program's again after, as a
// shell does for a job.
void console_stop() {
    term.stopped_raw = term.raw_on;
    restore_terminal();
    term.stopped_program =
        term.program_runs && term.have_start && ::tcgetattr(0, &term.program_settings) == 0;
    if (term.stopped_program)
        ::tcsetattr(0, TCSANOW, &term.at_start);
}

void console_continue() {
    if (term.stopped_program)
        ::tcsetattr(0, TCSANOW, &term.program_settings);
    if (term.stopped_raw)
        raw_enter();
}

void terminal_reset() {
    if (term.have_start)
        ::tcsetattr(0, TCSANOW, &term.at_start);
}

void program_running(bool on) {
    term.program_runs = on;
}

void note_interrupt() {
    signal_notes.sigint_seen = 1;
    if (signal_notes.watching)
        signal_notes.interrupt_seen = 1;
}

bool sigint_since() {
    const bool seen = signal_notes.sigint_seen;
    signal_notes.sigint_seen = 0;
    return seen;
}

} // namespace rt_posix

namespace rt_common {

void console_moved(int handle, bool original) {
    if (handle == 0) {
        term.in_tty = ::isatty(0);
        term.in_moved = !original;
        keys.piped = RedirectedKeys{};
        return;
    }
    vscreen_moved(cells.screen, cells.kept, original);
    term.out_tty = original ? term.out_at_start : ::isatty(1);
    if (!original)
        cells.screen.crlf = cells.screen.terminal = term.out_tty;
    cells.utf8_text = cells.utf8 && term.out_tty;
    update_size();
}

OutMode stdout_mode() {
    return term.out_tty ? OutMode::each_line : OutMode::held;
}

// Standard error is looked at only when a name holds a control character,
// which is seldom: it may have been redirected since.
const char* name_glyph(unsigned char c, bool to_error) {
    const char* glyph = glyph_of(c);
    return glyph && (to_error ? ::isatty(2) : term.out_tty) ? glyph : nullptr;
}

void console_put(const char* p, size_t n) {
    const char* run = p; // not yet handed on
    const char* const end = p + n;
    if (term.out_tty) {
        while (p < end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            const char* text = shown_as(c);
            if (!text && (c < 0x80 || !cells.utf8_text)) {
                ++p;
                continue;
            }
            vscreen_feed(cells.screen, run, size_t(p - run));
            run = p;
            if (vscreen_in_escape(cells.screen)) {
                ++p; // a byte of someone's sequence goes as it is
                continue;
            }
            const auto* u = reinterpret_cast<const unsigned char*>(p);
            const int len = text ? 1 : rt_posix::utf8_length(u, int(end - p));
            const int width = text || len == 1 ? 1 : utf8_cells(u, len);
            if (text)
                vscreen_cell(cells.screen, text, strlen(text));
            else if (width < 0 || len == 1)
                vscreen_cell(cells.screen, "\ufffd", 3);
            else
                vscreen_char(cells.screen, p, size_t(len), width);
            p += len;
            run = p;
        }
    }
    vscreen_feed(cells.screen, run, size_t(end - run));
}

} // namespace rt_common

namespace rt {

// What the screen shows before the wait (the editor's update for the last key,
// a settled wrap, the cursor shape) goes out in one write.
int getch() {
    if (keys.next < keys.count) {
        rt_common::flush_stdout();
        return take_pending();
    }
    keys.count = keys.next = keys.char_rest = 0;
    follow_size();
    rt_common::vscreen_settle(cells.screen);
    if (!term.in_tty) {
        rt_common::flush_stdout();
        return read_piped_key();
    }
    show_shape();
    rt_common::flush_stdout();
    raw_enter();
    const int key = read_terminal_key();
    if (term.raw_on) {
        ::tcsetattr(0, TCSANOW, &term.cooked);
        term.raw_on = 0;
    }
    return key;
}

// Home, then erase the screen (the scroll-back stays).
void clrscr() {
    rt::fputs(term.out_tty ? "\033[H\033[2J" : "\f", rt::std_out());
    rt_common::vscreen_home(cells.screen);
}

bool key_within(int seconds) {
    if (keys.next < keys.count)
        return true;
    rt_common::vscreen_settle(cells.screen);
    rt_common::flush_stdout();
    if (term.in_tty)
        raw_enter(); // a key is a byte only while raw
    timespec end;
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += seconds;
    int r;
    do {
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ms =
            (end.tv_sec - now.tv_sec) * 1000LL + (end.tv_nsec - now.tv_nsec) / 1000000;
        struct pollfd pfd = {0, POLLIN, 0};
        r = ::poll(&pfd, 1, ms > 0 ? int(ms) : 0);
    } while (r < 0 && errno == EINTR);
    if (term.raw_on) {
        ::tcsetattr(0, TCSANOW, &term.cooked);
        term.raw_on = 0;
    }
    return r != 0;
}

bool key_continues() {
    return keys.char_rest > 0;
}

bool keys_typed() {
    return term.in_tty;
}

void resize_keys(bool on) {
    follow_size();
    keys.resize_cols = on ? cells.screen.cols : 0;
}

int char_length(const char* s, int n) {
    return cells.utf8_text ? rt_posix::utf8_length(reinterpret_cast<const unsigned char*>(s), n)
                           : 1;
}

// As the screen follows the character: what it shows as U+FFFD takes one cell.
int char_cells(const char* s, int len) {
    if (!cells.utf8_text || len < 2)
        return 1;
    const int width = utf8_cells(reinterpret_cast<const unsigned char*>(s), len);
    return width < 0 ? 1 : width;
}

void watch_interrupt(bool on) {
    rt_posix::signal_notes.interrupt_seen = 0;
    rt_posix::signal_notes.watching = on;
}

bool interrupted() {
    if (!rt_posix::signal_notes.interrupt_seen)
        return false;
    rt_posix::signal_notes.interrupt_seen = 0;
    return true;
}

// The screen has followed every byte given to printf, written or not.
int wherex() {
    return cells.screen.x;
}

int wherey() {
    return cells.screen.y;
}

int screen_cols() {
    return cells.screen.cols;
}

void gotoxy(int x, int y) {
    rt_common::vscreen_goto(cells.screen, rt_common::vscreen_clamp(x, cells.screen.cols),
                            rt_common::vscreen_clamp(y, cells.screen.rows));
}

void _setcursortype(int type) {
    term.cursor_shape = type == solid_cursor ? solid_cursor : normal_cursor;
    term.shape_shown = 0;
    show_shape();
}

} // namespace rt
