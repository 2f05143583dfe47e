// The for command.
//
//   for %%V in (SET) do COMMAND      (%V too, anywhere)
//
// The line is found by its first word before it is expanded (process_line):
// it is expanded once as a whole with every %V and %%V of its variable kept
// as written, and neither alias-expanded nor scanned for redirections. Here
// SET is split into items at blanks, commas, semicolons and tabs; an item
// with * or ? stands for the names of the files it matches (find_matches),
// in byte order, after its directory part as written. For each item, COMMAND
// with the item in place of each reference is a line of its own:
// alias-expanded, scanned, split and run, not expanded again. The loop ends
// early at a goto, at an exit, when a script takes the running one's place,
// and at Ctrl-C.
#include "corvel.h"

namespace {

constexpr bool is_item_end(char c) {
    return is_blank(c) || c == ',' || c == ';' || c == '\t';
}

// What a for line runs.
struct LOOP {
    const char* command;
    char var;
};

// COMMAND with the item (null for one that fits no line) in place of each
// reference to the variable, run as a line. One that does not fit is not run,
// and says so.
void run_item(BATCH_FILE* batch, const LOOP& loop, const char* item) {
    char* line = batch->command_line;
    size_t len = item ? 0 : size_t(line_size);
    const size_t n = item ? strlen(item) : 0;
    for (const char* t = loop.command; *t && len < size_t(line_size);) {
        const size_t ref = loop_reference(t, loop.var);
        const size_t k = ref ? n : 1;
        if (len + k < size_t(line_size))
            memcpy(line + len, ref ? item : t, k);
        len += k;
        t += ref ? ref : 1;
    }
    batch->flags.too_long = len >= size_t(line_size);
    line[batch->flags.too_long ? 0 : len] = 0;
    batch->flags.expanded = 1;
    process_line(batch);
    batch->flags.expanded = 0;
    const FLAGS f = batch->flags;
    if (batch->input != rt::std_in() && f.echo && !f.local_echo && !f.too_long) {
        rt::fputs(line, batch->output);
        rt::fputs("\n", batch->output);
    }
    run_line(batch);
}

// The loop is to end: the script jumped, ended or was replaced, or Ctrl-C came.
bool loop_ends(const BATCH_FILE* batch) {
    const FLAGS f = batch->flags;
    return f.jumped || f.exit || f.chained || command_interrupted();
}

// Each file that the pattern matches, with its directory part as written.
// False when the loop is to end: the files could not be looked at (a refusal,
// which has been reported with the pattern), or memory ran out (reported), or
// as loop_ends.
bool run_files(BATCH_FILE* batch, const LOOP& loop, const char* pattern) {
    bool ok;
    const size_t dir_len = dir_length(pattern);
    const unsigned dots = pattern[dir_len] == '.' ? rt::attr_hidden : 0;
    rt::lookup_refused(nullptr);
    Match* list = find_matches(pattern, rt::attr_names_only | dots, false, ok, "B");
    if (rt::lookup_refused(pattern) || !ok) {
        if (ok)
            free_matches(list);
        else
            file_say(batch, "Insufficient memory\n");
        last_status = 1;
        return false;
    }
    for (Match* m = list; m && !loop_ends(batch); m = m->next) {
        char path[rt::path_size];
        run_item(batch, loop, join(path, pattern, dir_len, m->name) ? path : nullptr);
    }
    free_matches(list);
    return !loop_ends(batch);
}

// The variable of "%%V" or "%V" at p, followed by a blank; 0 for none.
char loop_var(const char* p) {
    p += p[0] == '%' && p[1] == '%';
    return p[0] == '%' && p[1] && p[1] != '%' && !is_blank(p[1]) && is_blank(p[2]) ? p[1] : 0;
}

} // namespace

int for_variable(const char* line) {
    const char* s = skip_blanks(line);
    s += *s == '@';
    if (to_lower(*s) != 'f') // most lines: no word to scan
        return -1;
    const Word w = first_word(s, WordEnd::comma);
    if (w.end - s != 3 || !rt::equal_blind(s, "for", 3))
        return -1;
    return static_cast<unsigned char>(loop_var(w.rest));
}

// A malformed line runs nothing ("Syntax error"), nor one whose command is a
// for ("FOR cannot be nested."): the status is then 1. Else it is the last
// command's.
void for_func(BATCH_FILE* batch) {
    // The parts are taken from a copy, which the lines of the items leave as it is.
    char text[line_size];
    copy_str(text, batch->parameters);
    const char var = loop_var(text);
    char* set = nullptr;
    LOOP loop{nullptr, var};
    const char*& command = loop.command;
    if (var) {
        const char* p = skip_blanks(text + 3 + (text[1] == '%'));
        if (rt::equal_blind(p, "in", 2) && *(p = skip_blanks(p + 2)) == '(') {
            set = text + (p + 1 - text);
            char* close = strchr(set, ')');
            p = close ? skip_blanks(close + 1) : "";
            if (rt::equal_blind(p, "do", 2) && is_blank(p[2]))
                command = skip_blanks(p + 2);
            if (close)
                *close = 0;
        }
    }
    const char* refused = !command || !*command ? "Syntax error\n"
                          : batch->flags.in_for || for_variable(command) >= 0
                              ? "FOR cannot be nested.\n"
                              : nullptr;
    if (refused) {
        rt::fputs(refused, batch->output);
        last_status = 1;
        return;
    }

    watch_interrupts(true);
    batch->flags.in_for = 1;
    batch->flags.jumped = batch->flags.chained = 0;
    for (char* item = set; *item && !loop_ends(batch);) {
        if (is_item_end(*item)) {
            ++item;
            continue;
        }
        char* end = item;
        while (*end && !is_item_end(*end))
            ++end;
        const char next = *end;
        *end = 0;
        if (!strpbrk(item, "*?"))
            run_item(batch, loop, item);
        else if (!run_files(batch, loop, item))
            break;
        *end = next;
        item = end;
    }
    batch->flags.in_for = 0;
    watch_interrupts(false);
}
