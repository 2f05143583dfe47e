// Text helpers, the editor's cursor helper, % expansion, program search and
// launch, and the environment operations behind set.
#include "corvel.h"

// ==== Text helpers ===============================================================

// The NUL character is found in every text: callers rely on the terminator
// ending a name (percent expansion) and on 0 testing as a line end (editor).
unsigned char char_in_str(int c, const char* string) {
    const char ch = char(c & 0xff);
    while (*string && *string != ch)
        ++string;
    return *string == ch;
}

char* str_del(char* source, int count) {
    const size_t len = strlen(source);
    if (count > 0 && size_t(count) <= len)
        memmove(source, source + count, len - count + 1);
    return source;
}

// The caller provides room for both texts; src must not lie inside dest.
char* str_ins(char* dest, const char* src) {
    const size_t a = strlen(dest);
    const size_t b = strlen(src);
    memmove(dest + b, dest, a + 1);
    memcpy(dest, src, b);
    return dest;
}

namespace {
char temp[256];

void drop_leading_blanks(char* s) {
    size_t n = 0;
    while (is_blank(s[n]))
        ++n;
    if (n)
        memmove(s, s + n, strlen(s + n) + 1);
}
} // namespace

char* get_first_param(char* command) {
    drop_leading_blanks(command);
    size_t n = 0;
    while (command[n] && command[n] != ',' && !is_blank(command[n]) && n < sizeof temp - 1) {
        temp[n] = command[n];
        ++n;
    }
    temp[n] = 0;
    memmove(command, command + n, strlen(command + n) + 1);
    drop_leading_blanks(command);
    size_t len = strlen(command);
    while (len > 0 && is_blank(command[len - 1]))
        command[--len] = 0;
    return temp;
}

// ==== Cursor helper of the line editor ===============================================

// Moving past column 1 goes on from the last column of the row above; the width
// is the console's, so a wider or narrower terminal lands on the right cell.
void cursor_left(int count, int clear) {
    const int cols = rt::screen_cols();
    auto move = [cols](int n) {
        int x = rt::wherex() - n;
        int y = rt::wherey();
        while (x <= 0) {
            x += cols;
            --y;
        }
        rt::gotoxy(x, y);
    };
    move(count);
    if (clear) {
        for (int i = 0; i < count; ++i)
            rt::printf(" ");
        rt::fflush(rt::std_out());
        move(count);
        rt::fflush(rt::std_out());
    }
}

// ==== Program search and launch ========================================================
// (cv_fnsplit, TRY_EACH_EXT, cv_searchpath, is_binary_executable,
//  execute_external_binary)

// ==== Percent expansion ====================================================================
// (get_param, is_number, parse_string)

// ==== Environment ========================================================================
// (set_env, get_envlist)

// Interim bodies until percent expansion and the environment land.
char* parse_string(char* main_str, const char*) { return main_str; }
void set_env(const char*, const char*) {}
const char* get_envlist() { return ""; }
