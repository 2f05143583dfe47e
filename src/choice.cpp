// The choice command.
#include "corvel.h"

namespace {

// The place of key among the count keys shown, or -1 (always for 0, which
// no key of the list is).
int key_place(const char* shown, int count, int key, bool exact) {
    const char k = exact ? char(key) : to_upper(char(key));
    for (int i = 0; i < count; ++i)
        if (shown[2 * i + 1] == k)
            return i;
    return -1;
}

// A switch that is not one of choice's: said, status 255.
void choice_fails(BATCH_FILE* batch, const char* word) {
    file_fail(batch, "Invalid switch", word);
    last_status = 255;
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
    const char* keys = "YN";
    int count = 2;
    bool list = true, exact = false;
    int seconds = -1;
    char fallback = 0;
    char* p = batch->parameters;
    for (char* word; *(word = p) == '/'; p = const_cast<char*>(skip_blanks(p))) {
        while (*p && !is_blank(*p))
            ++p;
        const char letter = to_upper(word[1]);
        const char* arg = word + 2 + (word[2] == ':');
        const int n = int(p - arg);
        const bool alone = p == word + 2;
        if (letter == 'C' && n > 0) {
            keys = arg;
            count = n;
        } else if (letter == 'N' && alone) {
            list = false;
        } else if (letter == 'S' && alone) {
            exact = true;
        } else if (letter == 'T' && arg[1] == ',' && (n == 3 || n == 4) && is_digit(arg[2]) &&
                   is_digit(arg[n - 1])) {
            fallback = arg[0];
            seconds = (n - 3) * 10 * (arg[2] - '0') + arg[n - 1] - '0';
        } else {
            *p = 0;
            return choice_fails(batch, word);
        }
    }
    // " [K,E,Y,S]?", the keys upper-cased unless exact: key i at 2i + 1 of
    // shown, after the blank that parts them from a text.
    char line[2 * line_size + 3];
    char* const shown = line + 1;
    for (int i = 0; i < count; ++i) {
        shown[2 * i] = ',';
        shown[2 * i + 1] = exact ? keys[i] : to_upper(keys[i]);
    }
    line[0] = ' ';
    shown[0] = '[';
    memcpy(shown + 2 * count, "]?", 3);
    if (seconds >= 0 && key_place(shown, count, fallback, exact) < 0)
        return choice_fails(batch, "/T");
    rt::fputs(p, out);
    if (list)
        rt::fputs(*p ? line : shown, out);
    last_status = 255; // also when the keys end the interpreter
    for (;;) {
        int key = seconds < 0 || rt::key_within(seconds) ? rt::getch() : fallback;
        if (key == 0)
            key = rt::getch() & 0; // an extended key, whole: none of the list
        if (key == 3)
            return break_scripts();
        const int at = key_place(shown, count, key, exact);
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
