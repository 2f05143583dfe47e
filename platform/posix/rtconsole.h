// The console's characters on POSIX (see rt.h): they follow the locale and
// whether standard output is a terminal (platform/posix/console.cpp).
#pragma once

namespace rt {

int char_length(const char* s, int n);
int char_cells(const char* s, int len);
constexpr bool bytes_are_cells = false; // not known before the program runs
bool key_continues();
constexpr bool screen_resizes = true;
void resize_keys(bool on);

} // namespace rt
