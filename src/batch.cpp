// The command table, the command loop, call and nested scripts, and the prompt.
#include "corvel.h"

// ==== Prompt =================================================================

namespace {
void append(char* result, int& len, const char* text) {
    while (*text && len < line_size - 1)
        result[len++] = *text++;
    result[len] = 0;
}
} // namespace

// str has room for line_size characters; an expansion longer than that is cut.
char* get_prompt(char* str) {
    char result[256];
    int len = 0;
    result[0] = 0;
    for (const char* t = str; *t; ++t) {
        if (*t != '$') {
            const char one[2] = {*t, 0};
            append(result, len, one);
            continue;
        }
        const char code = *++t;
        if (!code)
            break;
        switch (code) {
        case 'G':
        case 'g':
            append(result, len, ">");
            break;
        case 'P':
        case 'p': {
            // Unreadable or too long for 128 bytes: the directory shows nothing.
            char* dir = static_cast<char*>(rt::malloc(128));
            if (dir) {
                if (rt::getcwd(dir, 128))
                    append(result, len, dir);
                rt::free(dir);
            }
            break;
        }
        case 'b':
            append(result, len, "|");
            break;
        case 'c':
            append(result, len, ")");
            break;
        default:
            break;
        }
    }
    memcpy(str, result, size_t(len) + 1);
    return str;
}
