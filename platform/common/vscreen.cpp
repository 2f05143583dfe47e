#include "vscreen.h"

namespace rt_common {

namespace {
void next_row(VScreen& s) {
    s.x = 1;
    if (s.y < s.rows)
        ++s.y;
}

enum : unsigned char { esc_none, esc_start, esc_csi };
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

void vscreen_feed(VScreen& s, const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        vscreen_put(s, static_cast<unsigned char>(p[i]));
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

} // namespace rt_common
