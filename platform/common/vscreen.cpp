#include "vscreen.h"

namespace rt_common {

namespace {
void next_row(VScreen& s) {
    s.x = 1;
    if (s.y < s.rows)
        ++s.y;
}
} // namespace

void vscreen_feed(VScreen& s, const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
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
        case 7: // bell: not drawn
            break;
        default:
            if (s.x >= s.cols)
                next_row(s);
            else
                ++s.x;
            break;
        }
    }
}

} // namespace rt_common
