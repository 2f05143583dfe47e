// A screen that follows the bytes written to it the way a DOS screen does, so
// the cursor position is known without asking the terminal, and without
// writing anything first.
//
// The screen is a tracker, not a writer: the bytes it follows, and the few it
// adds of its own, go on to its sink (standard output's buffer) in order. What
// it adds is all relative to where the cursor is known to be:
//   ESC [ n A / B / C / D   cursor up, down, right, left by n
//   CR                      to column 1
//   CR LF (or LF)           a wrap left pending in the last column, made explicit
//                           (into a file or pipe only before a cursor move)
//   ESC [ 1 SP q, ESC [ 3 SP q   cursor shape (DECSCUSR): block, underline
#pragma once

#include <stddef.h>

#include "rtcommon.h"

namespace rt_common {

struct VScreen {
    int cols = 80;
    int rows = 25;
    int x = 1; // cursor column, from 1
    int y = 1; // cursor row, from 1
    // The last byte was drawn into the last column. A DOS screen has already
    // moved to column 1 of the next row (x, y say so); a VT100 terminal still
    // holds its cursor in the last column until the next printable byte. Any
    // other byte or cursor move must first be preceded by an explicit newline.
    bool edge = false;
    // Inside an escape sequence written by someone else (ESC, then CSI
    // parameters up to the final byte): those bytes take no cell.
    unsigned char esc = 0;
    // The explicit wrap is CR LF; false: LF alone (a file or pipe on a system
    // whose text files end lines so).
    bool crlf = true;
    // The bytes go to a terminal, which needs the explicit wrap before any
    // byte that is not drawn. False for a file or pipe, which gets the text
    // exactly as written: a wrap is made explicit there only before the
    // screen's own cursor moves, so that they land on the right cell of a
    // terminal that shows the file.
    bool terminal = true;
    // Where the bytes go on, in order: standard output's buffer.
    write_fn out = stdout_append;
    void* out_ctx = nullptr;
};

// Bytes a terminal draws in a cell of their own.
constexpr bool vscreen_draws(unsigned char c) {
    return c >= 32 && c != 127;
}

// Follows one byte, and passes nothing on. Printable bytes advance the cursor;
// one written into the last column moves it at once to column 1 of the next
// row (scrolling at the last row). "\n" goes to column 1 of the next row, "\r"
// to column 1, "\b" one left (not past column 1), TAB to the next stop of
// eight (the last column at most); other control bytes and escape sequences
// take no cell.
void vscreen_put(VScreen& s, unsigned char c);

// Follows the bytes and passes them on; on a terminal, a wrap left pending in
// the last column is made explicit before any byte that is not drawn.
void vscreen_feed(VScreen& s, const char* p, size_t n);
// Passes on text that the terminal draws in one cell (a glyph in place of a
// control byte, say), and follows it as that one cell.
void vscreen_cell(VScreen& s, const char* text, size_t n);
// Passes on one character that the terminal draws in cells cells (0 to 2) and
// follows it: one of 0 cells joins the cell before it, and one of 2 never
// starts in the last column. A terminal would wrap it to the next row and
// leave that column as it was, so the column is blanked first (a " " goes on
// before the character).
void vscreen_char(VScreen& s, const char* text, size_t n, int cells);

// While standard output is moved away from the console (a redirection), the
// console's screen is kept as it was and a fresh one follows the other place;
// when output comes back (original), the kept one is the screen again.
struct ScreenKeep {
    VScreen kept;
    bool away = false;
};
void vscreen_moved(VScreen& s, ScreenKeep& keep, bool original);

// The screen cleared: the cursor top left, nothing pending.
inline void vscreen_home(VScreen& s) {
    s.x = s.y = 1;
    s.edge = false;
    s.esc = 0;
}

// A new size (values below 1 are ignored); the cursor stays inside it.
void vscreen_resize(VScreen& s, int cols, int rows);

// Inside an escape sequence: the next byte belongs to it.
constexpr bool vscreen_in_escape(const VScreen& s) {
    return s.esc != 0;
}

// v kept within 1 to high.
constexpr int vscreen_clamp(int v, int high) {
    return v < 1 ? 1 : v > high ? high : v;
}

// The screen's own bytes, each sequence passed on whole:
//
// Makes a pending wrap explicit on a terminal; before a key read or a cursor
// change. Into a file or pipe nothing.
void vscreen_settle(VScreen& s);
// Moves the cursor to column x, row y (inside the screen) from where it is:
// ESC [ n A or B for the rows, then CR to column 1 or ESC [ n C or D (after
// a pending wrap is made explicit, into a file too; no move when it is there
// already).
void vscreen_goto(VScreen& s, int x, int y);
// The cursor shape, after settling: ESC [ 1 SP q for rt::solid_cursor (a
// block), ESC [ 3 SP q for any other type (an underline).
void vscreen_shape(VScreen& s, int type);

} // namespace rt_common
