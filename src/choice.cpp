// The choice command.
#include "corvel.h"

namespace {
struct Keys {
    const char* at = "YN";
    size_t count = 2;
    bool exact = false; // /S: case counts, and the keys show as given
};

// A key of the list as it is shown and written: upper case unless exact.
char shown(const Keys& k, size_t i) {
    return k.exact ? k.at[i] : to_upper(k.at[i]);
}

// The place of key in the list, or -1.
int place(const Keys& k, int key) {
    for (size_t i = 0; i < k.count; ++i)
        if (k.exact ? k.at[i] == key : to_lower(k.at[i]) == to_lower(char(key)))
            return int(i);
    return -1;
}
} // namespace

// choice [/C[:]keys] [/N] [/S] [/T[:]c,nn] [text]
// Writes the text and the keys ("[Y,N]?"; none with /N), waits for one of
// them (in either case, unless /S; c after nn seconds with /T), writes it and
// a newline, and sets the status to its place in the list, from 1. A key not
// in the list beeps. Keys that end first (their file, or a Ctrl-Z) give 255,
// and so does a switch that is not one of these. Ctrl-C ends the scripts.
void choice_func(BATCH_FILE* batch) {
    rt::Stream* out = batch->output;
    Keys k;
    bool list = true;
    int seconds = -1;
    char fallback = 0;
    last_status = 255; // also when the keys end the interpreter
    const char* p = batch->parameters;
    for (Word w; *(w = first_word(p, WordEnd::blank)).start == '/'; p = w.rest) {
        const char letter = to_upper(w.start[1]);
        const char* arg = w.start + 2;
        arg += *arg == ':';
        const size_t n = size_t(w.end - arg);
        const bool alone = w.end == w.start + 2;
        if (letter == 'C' && n) {
            k.at = arg;
            k.count = n;
        } else if (letter == 'N' && alone) {
            list = false;
        } else if (letter == 'S' && alone) {
            k.exact = true;
        } else if (letter == 'T' && (n == 3 || n == 4) && arg[1] == ',' && is_digit(arg[2]) &&
                   (n == 3 || is_digit(arg[3]))) {
            fallback = arg[0];
            seconds = n == 3 ? arg[2] - '0' : (arg[2] - '0') * 10 + arg[3] - '0';
        } else {
            char* word = batch->parameters + (w.start - batch->parameters);
            word[w.end - w.start] = 0;
            rt::fprintf(out, "Invalid switch - %s\n", word);
            return;
        }
    }
    if (seconds >= 0 && place(k, fallback) < 0) {
        rt::fputs("Invalid switch - /T\n", out);
        return;
    }
    // A text in double quotes is written without them.
    char* text = batch->parameters + (p - batch->parameters);
    const size_t len = strlen(text);
    if (text[0] == '"' && len > 1 && text[len - 1] == '"') {
        text[len - 1] = 0;
        ++text;
    }
    rt::fputs(text, out);
    if (list) {
        rt::fputs(*text ? " [" : "[", out);
        for (size_t i = 0; i < k.count; ++i)
            rt::fprintf(out, "%c%s", shown(k, i), i + 1 < k.count ? "," : "]?");
    }
    for (;;) {
        int key = seconds < 0 || rt::key_within(seconds) ? rt::getch() : fallback;
        if (key == 0)
            key = rt::getch() & 0; // an extended key, whole: none of the list
        if (key == 3) {
            break_scripts();
            return;
        }
        const int at = place(k, key);
        if (at >= 0) {
            rt::fprintf(out, "%c\n", shown(k, size_t(at)));
            last_status = at + 1;
            return;
        }
        if (key == 26) { // the keys from a file have ended
            rt::fputs("\n", out);
            return;
        }
        rt::fputs("\a", out);
    }
}
