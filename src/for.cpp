// The for command.
//
//   for %%V in (SET) do COMMAND      (%V too, anywhere)
//
// The line is found by its first word before it is expanded (process_line):
// it is expanded once as a whole with every %V and %%V of its variable kept
// as written, and neither alias-expanded nor scanned for redirections. Here
// SET is split into items at blanks, commas, semicolons and tabs; an item
// with * or ? stands for the names of the files it matches (rt::each_file),
// in byte order, after its directory part as written. For each item, COMMAND
// with the item in place of each reference is a line of its own:
// alias-expanded, scanned, split and run, not expanded again. The loop ends
// early at a goto, at an exit, when a script takes the running one's place,
// and at Ctrl-C.
#include "corvel.h"

namespace {

// What a for line runs.
struct LOOP {
    const char* command;
    char var;
};

// COMMAND with the item in place of each reference to the variable, run as a
// line. One that does not fit is not run, and says so.
void run_item(BATCH_FILE* batch, const LOOP& loop, const char* item) {
    char* line = batch->command_line;
    const size_t n = strlen(item);
    size_t len = 0;
    for (const char* t = loop.command; *t;) {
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
    show_and_run(batch);
}

// The loop is to end: the script jumped, ended or was replaced, or Ctrl-C came.
bool loop_ends(const BATCH_FILE* batch) {
    const FLAGS f = batch->flags;
    return f.jumped || f.exit || f.chained || command_interrupted();
}

// The names of the files a pattern matches, in one block: room places, as
// many again for the sort, then the names (bytes of them).
struct NAMES {
    size_t room, bytes;
    size_t kept, used;
    size_t* at; // where each name starts in text()
    bool short_of_memory;
    char* text() const { return reinterpret_cast<char*>(at + 2 * room); }
};

// The block made anew for room places and bytes of names, with what it holds.
bool make_room(NAMES& n, size_t room, size_t bytes) {
    size_t* at = static_cast<size_t*>(rt::malloc(2 * room * sizeof(size_t) + bytes));
    if (!at) {
        n.short_of_memory = true;
        return false;
    }
    char* text = reinterpret_cast<char*>(at + 2 * room);
    if (n.at) {
        memcpy(at, n.at, n.kept * sizeof(size_t));
        memcpy(text, n.text(), n.used);
        rt::free(n.at);
    }
    n.at = at;
    n.room = room;
    n.bytes = bytes;
    return true;
}

bool count_name(void* ctx, const char* name) {
    NAMES& n = *static_cast<NAMES*>(ctx);
    ++n.room;
    n.bytes += strlen(name) + 1;
    return true;
}

// Where memory is to spare the block grows as the names come; else it was
// made for as many as were counted, and a name more (the directory has
// changed since) is left out.
bool keep_name(void* ctx, const char* name) {
    NAMES& n = *static_cast<NAMES*>(ctx);
    const size_t len = strlen(name) + 1;
    if ((n.kept == n.room || n.used + len > n.bytes) &&
        (!rt::roomy || !make_room(n, 2 * n.room + 64, 2 * n.bytes + len + 1024)))
        return false;
    n.at[n.kept++] = n.used;
    memcpy(n.text() + n.used, name, len);
    n.used += len;
    return true;
}

// The count places at at in the byte order of their names in text: a merge
// sort, the first half copied to spare (room for as many) for each merge.
void sort_names(size_t* at, size_t count, size_t* spare, const char* text) {
    if (count < 2)
        return;
    const size_t half = count / 2;
    sort_names(at, half, spare, text);
    sort_names(at + half, count - half, spare, text);
    memcpy(spare, at, half * sizeof *at);
    for (size_t i = 0, j = half, k = 0; i < half; ++k)
        at[k] = j == count || strcmp(text + spare[i], text + at[j]) <= 0 ? spare[i++] : at[j++];
}

// Each file that the pattern matches, with its directory part as written.
// False when the loop is to end: the files could not be looked at (a refusal,
// which has been reported), or memory ran out (reported), or as loop_ends.
bool run_files(BATCH_FILE* batch, const LOOP& loop, const char* pattern) {
    NAMES n{};
    rt::lookup_refused(nullptr);
    if (!rt::roomy) { // counted first, for a block of just the size
        rt::each_file(pattern, count_name, &n);
        const NAMES counted = n;
        n = NAMES{};
        if (counted.room)
            make_room(n, counted.room, counted.bytes);
    }
    if (!n.short_of_memory)
        rt::each_file(pattern, keep_name, &n);
    const bool refused = rt::lookup_refused(pattern); // said, with the pattern's name
    if (refused || n.short_of_memory) {
        if (!refused)
            file_fail(batch, "Insufficient memory");
        last_status = 1;
        rt::free(n.at);
        return false;
    }
    const char* const text = n.text();
    sort_names(n.at, n.kept, n.at + n.room, text);
    // Each name after the pattern's directory part (which fits a line).
    char item[line_size + rt::entry_size];
    const size_t dir_len = dir_length(pattern);
    memcpy(item, pattern, dir_len);
    for (size_t i = 0; i < n.kept && !loop_ends(batch); ++i) {
        copy_str(item + dir_len, rt::entry_size, text + n.at[i]);
        run_item(batch, loop, item);
    }
    rt::free(n.at);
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
    // Most lines fail at the first letter. The word ends at a blank, a comma
    // (a for line without a variable) or the end.
    if (to_lower(*s) != 'f' || !rt::equal_blind(s, "for", 3) || (s[3] && !strchr(" ,", s[3])))
        return -1;
    return static_cast<unsigned char>(loop_var(skip_blanks(s + 3)));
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
            if (char* close = strchr(set, ')')) {
                *close = 0;
                p = skip_blanks(close + 1);
                if (rt::equal_blind(p, "do", 2) && is_blank(p[2]))
                    command = skip_blanks(p + 2);
            }
        }
    }
    const char* refused = !command || !*command ? "Syntax error\n"
                          : batch->flags.in_for || for_variable(command) >= 0
                              ? "FOR cannot be nested.\n"
                              : nullptr;
    if (refused)
        return refuse(batch, refused);

    watch_interrupts(true);
    batch->flags.in_for = 1;
    batch->flags.jumped = batch->flags.chained = 0;
    // Commas, semicolons and tabs part the items as blanks do.
    for (char* c = set; *c; ++c)
        if (strchr(",;\t", *c))
            *c = ' ';
    char item[line_size];
    for (const char* at = set; !loop_ends(batch) && next_word(at, item);) {
        if (!has_wildcards(item))
            run_item(batch, loop, item);
        else if (!run_files(batch, loop, item))
            break;
    }
    batch->flags.in_for = 0;
    watch_interrupts(false);
}
