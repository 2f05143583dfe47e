#include "vscreen.h"

#include "rtcommon.h"

namespace rt_common {

namespace {
void next_row(VScreen& s) {
    s.x = 1;
    if (s.y < s.rows)
        ++s.y;
}

enum : unsigned char { esc_none, esc_start, esc_csi };

void out(VScreen& s, const char* p, size_t n) {
    s.out(s.out_ctx, p, n);
}

// ESC [ |d| and fwd (d > 0) or back (d < 0), composed backwards: it ends just
// before p, and the result is its first byte.
char* csi_before(char* p, int d, char fwd, char back) {
    *--p = d > 0 ? fwd : back;
    p = put_digits(p, unsigned(d > 0 ? d : -d), 10);
    *--p = '[';
    *--p = 27;
    return p;
}
} // namespace

void vscreen_put(VScreen& s, unsigned char c) {
    if (s.esc == esc_start) {
        // ESC [ opens a control sequence; ESC and any other byte is complete.
        s.esc = (c == '[') ? esc_csi : esc_none;
        return;
    }
    if (s.esc == esc_csi) {
        if (c >= 0x40 && c <= 0x7e)
            s.esc = esc_none;
        if (c >= 0x20 && c <= 0x7e)
            return;
        s.esc = esc_none; // a control byte cuts the sequence short
    }
    if (vscreen_draws(c)) {
        s.edge = false;
        if (s.x >= s.cols) {
            next_row(s);
            s.edge = true;
        } else {
            ++s.x;
        }
        return;
    }
    s.edge = false;
    switch (c) {
    case '\n':
        next_row(s);
        break;
    case '\r':
        s.x = 1;
        break;
    case '\b':
        if (s.x > 1)
            --s.x;
        break;
    case '\t':
        s.x = ((s.x - 1) / 8 + 1) * 8 + 1;
        if (s.x > s.cols)
            s.x = s.cols;
        break;
    case 27:
        s.esc = esc_start;
        break;
    default: // bell and the other control bytes take no cell
        break;
    }
}

void vscreen_moved(VScreen& s, ScreenKeep& keep, bool original) {
    if (!original) {
        if (!keep.away)
            keep.kept = s;
        keep.away = true;
        s = VScreen{};
        return;
    }
    if (keep.away)
        s = keep.kept;
    keep.away = false;
}

void vscreen_resize(VScreen& s, int cols, int rows) {
    if (cols > 0)
        s.cols = cols;
    if (rows > 0)
        s.rows = rows;
    if (s.x > s.cols)
        s.x = s.cols;
    if (s.y > s.rows)
        s.y = s.rows;
}

void vscreen_feed(VScreen& s, const char* p, size_t n) {
    const char* run = p; // not yet passed on
    const char* const end = p + n;
    while (p < end) {
        // The common case in one go: characters short of the last column (the
        // one drawn there, which wraps, is left to vscreen_put).
        if (!s.esc && s.x < s.cols) {
            const size_t room = size_t(s.cols - s.x);
            const char* const stop = size_t(end - p) < room ? end : p + room;
            const char* q = p;
            while (q < stop && vscreen_draws(static_cast<unsigned char>(*q)))
                ++q;
            if (q != p) {
                s.x += int(q - p);
                s.edge = false;
                p = q;
                continue;
            }
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 && rt_common::edited_text) {
            // A control byte of the edited line: "?", in the cell the editor counts.
            out(s, run, size_t(p - run));
            vscreen_cell(s, "?", 1);
            run = ++p;
            continue;
        }
        if (s.edge && !vscreen_draws(c)) {
            out(s, run, size_t(p - run));
            run = p;
            vscreen_settle(s);
        }
        vscreen_put(s, c);
        ++p;
    }
    out(s, run, size_t(end - run));
}

void vscreen_cell(VScreen& s, const char* text, size_t n) {
    out(s, text, n);
    vscreen_put(s, ' ');
}

void vscreen_char(VScreen& s, const char* text, size_t n, int cells) {
    if (cells > 1 && s.cols > 1 && s.x == s.cols)
        vscreen_cell(s, " ", 1);
    out(s, text, n);
    for (int i = 0; i < cells; ++i)
        vscreen_put(s, ' ');
}

namespace {
void make_wrap_explicit(VScreen& s) {
    if (!s.edge)
        return;
    s.edge = false;
    const char* const crlf = "\r\n";
    out(s, crlf + !s.crlf, 1 + s.crlf);
}
} // namespace

void vscreen_settle(VScreen& s) {
    if (s.terminal)
        make_wrap_explicit(s);
}

void vscreen_goto(VScreen& s, int x, int y) {
    make_wrap_explicit(s);
    // The row move, then the column move; composed from the end.
    char seq[32];
    char* const end = seq + sizeof seq;
    char* p = end;
    if (x == 1 && s.x != 1)
        *--p = '\r';
    else if (x != s.x)
        p = csi_before(p, x - s.x, 'C', 'D');
    if (y != s.y)
        p = csi_before(p, y - s.y, 'B', 'A');
    out(s, p, size_t(end - p));
    s.x = x;
    s.y = y;
}

void vscreen_shape(VScreen& s, int type) {
    vscreen_settle(s);
    out(s, type == rt::solid_cursor ? "\033[1 q" : "\033[3 q", 5);
}

} // namespace rt_common
