// A screen that follows the bytes written to it the way a DOS screen does, so
// the cursor position is known without asking the terminal.
#pragma once

#include <stddef.h>

namespace rt_common {

struct VScreen {
    int cols = 80;
    int rows = 25;
    int x = 1; // cursor column, from 1
    int y = 1; // cursor row, from 1
};

// Printable bytes advance the cursor; one written into the last column moves it
// at once to column 1 of the next row (scrolling at the last row). "\n" goes to
// column 1 of the next row, "\r" to column 1, "\b" one left (not past column 1).
void vscreen_feed(VScreen& s, const char* p, size_t n);

} // namespace rt_common
