// The choice command.
#include "corvel.h"

// choice [/C[:]keys] [/N] [/S] [/T[:]c,nn] [text]
// Writes the text and the keys ("[Y,N]?"; none with /N), waits for one of
// them (in either case, unless /S; c after nn seconds with /T), writes it and
// a newline, and sets the status to its place in the list, from 1. A key not
// in the list beeps. Keys that end first (their file, or a Ctrl-Z) give 255,
// and so does a switch that is not one of these. Ctrl-C ends the scripts.
void choice_func(BATCH_FILE* batch) {
    rt::Stream* out = batch->output;
    const char* keys = "YN";
    uint16_t count = 2;
    bool list = true, exact = false;
    int seconds = -1;
    char fallback = 0;
    last_status = 255; // also when the keys end the interpreter
    char* p = batch->parameters;
    while (*p == '/') {
        char* end = p;
        while (*end && !is_blank(*end))
            ++end;
        const char letter = to_upper(p[1]);
        const char* arg = p + 2 + (p[2] == ':');
        const size_t n = size_t(end - arg);
        if (letter == 'C' && n) {
            keys = arg;
            count = uint16_t(n);
        } else if ((letter == 'N' || letter == 'S') && end == p + 2) {
            list &= letter != 'N';
            exact |= letter == 'S';
        } else if (letter == 'T' && arg[1] == ',' && n - 3 < 2 && is_digit(arg[2]) &&
                   is_digit(arg[n - 1])) {
            fallback = arg[0];
            seconds = n == 3 ? arg[2] - '0' : (arg[2] - '0') * 10 + arg[3] - '0';
        } else {
            *end = 0;
            rt::fprintf(out, "Invalid switch - %s\n", p);
            return;
        }
        p = const_cast<char*>(skip_blanks(end));
    }
    // "[K,E,Y,S]?", the keys upper-cased unless exact; key i at 2i + 1.
    char shown[2 * line_size + 2];
    char* s = shown;
    *s++ = '[';
    for (uint16_t i = 0; i < count; ++i) {
        *s++ = exact ? keys[i] : to_upper(keys[i]);
        *s++ = ',';
    }
    memcpy(s - 1, "]?", 3);
    const auto place = [&](int key) {
        const char k = exact ? char(key) : to_upper(char(key));
        for (uint16_t i = 0; i < count; ++i)
            if (key && shown[2 * i + 1] == k)
                return int(i);
        return -1;
    };
    if (seconds >= 0 && place(fallback) < 0) {
        rt::fputs("Invalid switch - /T\n", out);
        return;
    }
    rt::fputs(p, out);
    if (list) {
        if (*p)
            rt::fputs(" ", out);
        rt::fputs(shown, out);
    }
    for (int key;;) {
        key = seconds < 0 || rt::key_within(seconds) ? rt::getch() : fallback;
        if (key == 0)
            key = rt::getch() & 0; // an extended key, whole: none of the list
        if (key == 3)
            return break_scripts();
        const int at = place(key);
        if (at >= 0) {
            rt::fprintf(out, "%c\n", shown[2 * at + 1]);
            last_status = at + 1;
            return;
        }
        if (key == 26) // the keys from a file have ended
            return (void)rt::fputs("\n", out);
        rt::fputs("\a", out);
    }
}
