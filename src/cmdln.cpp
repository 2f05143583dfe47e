// The console line editor and its history.
#include "corvel.h"

// Interim editor: plain typing and Enter only.
char* get_command_line(char* buffer, int buffer_len) {
    memset(buffer, 0, size_t(buffer_len));
    int p = 0;
    for (;;) {
        const int c = rt::getch();
        if (c == '\r' || c == '\n')
            break;
        if (c == 0) {
            rt::getch();
            continue;
        }
        if (p < buffer_len - 1) {
            buffer[p++] = char(c);
            rt::printf("%c", c);
        }
    }
    rt::printf("\n");
    return buffer;
}
