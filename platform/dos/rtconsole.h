// The console's characters on DOS (see rt.h): a byte is a code page 437
// character in one cell, keys come one byte at a time, and the screen's width
// never changes. Inline and constant, so the editor's steps over characters
// fold to the steps over bytes they are here.
#pragma once

namespace rt {

constexpr int char_length(const char*, int) {
    return 1;
}
constexpr int char_cells(const char*, int) {
    return 1;
}
constexpr bool bytes_are_cells = true;
constexpr bool key_continues() {
    return false;
}
constexpr bool screen_resizes = false;
inline void resize_keys(bool) {}

} // namespace rt
