// The for command.
//
//   for %%V in (SET) do COMMAND      (%V too, anywhere)
//
// The line is found by its first word before it is expanded (process_line):
// it is expanded once as a whole with every %V and %%V of its variable kept
// as written, and neither alias-expanded nor scanned for redirections. Here
// SET is split into items at blanks, commas, semicolons and tabs; an item
// with * or ? stands for the names of the files it matches (not directories,
// nor hidden or dot files unless the pattern begins with a dot), in byte
// order, after its directory part as written. For each item, COMMAND with
// the item in place of each reference is a line of its own: alias-expanded,
// scanned, split and run, not expanded again. The loop ends early at a goto,
// at an exit, when a script takes the running one's place, and at Ctrl-C.
#include "corvel.h"

namespace {

// The keyword (lower case) at p in any case, and not followed by a character
// of a word (one of ends may follow, or a blank): p moves past it.
bool keyword(const char*& p, const char* word, char ends) {
    const size_t n = strlen(word);
    if (!rt::equal_blind(p, word, n) || (p[n] && !is_blank(p[n]) && p[n] != ends))
        return false;
    p += n;
    while (is_blank(*p))
        ++p;
    return true;
}

constexpr bool is_item_end(char c) {
    return is_blank(c) || c == ',' || c == ';' || c == '\t';
}

// What one for line runs, and the item now in its place.
struct LOOP {
    const char* command;
    char var;
};

// The loop is to end: the script jumped, ended or was replaced, or Ctrl-C came.
bool loop_ends(const BATCH_FILE* batch) {
    const FLAGS f = batch->flags;
    return f.jumped || f.exit || f.chained || command_interrupted();
}

// COMMAND with item (n characters) in place of each reference, run as a line.
// One that does not fit is not run, and says so.
void run_item(BATCH_FILE* batch, const LOOP& loop, const char* item, size_t n) {
    char* line = batch->command_line;
    size_t len = 0;
    bool fits = true;
    for (const char* t = loop.command; *t && fits;) {
        const size_t ref = loop_reference(t, loop.var);
        const char* piece = ref ? item : t;
        const size_t take = ref ? n : 1;
        fits = len + take < size_t(line_size);
        if (fits)
            memcpy(line + len, piece, take);
        len += take;
        t += ref ? ref : 1;
    }
    line[fits ? len : 0] = 0;
    batch->flags.too_long = !fits;
    process_expanded(batch);
    const FLAGS f = batch->flags;
    if (batch->input != rt::std_in() && f.echo && !f.local_echo && !f.too_long) {
        rt::fputs(line, batch->output);
        rt::fputs("\n", batch->output);
    }
    run_line(batch);
}

// Nothing runs: the message says why, and the status is 1.
void refuse(BATCH_FILE* batch, const char* why) {
    rt::fputs(why, batch->output);
    last_status = 1;
}

} // namespace

int for_variable(const char* line) {
    const Word w = first_word(line, WordEnd::comma);
    const char* s = w.start + (*w.start == '@');
    if (w.end - s != 3 || !rt::equal_blind(s, "for", 3))
        return -1;
    const char* v = w.rest;
    if (*v != '%')
        return 0;
    v += v[1] == '%';
    return is_blank(v[1]) || v[1] == '%' ? 0 : static_cast<unsigned char>(v[1]);
}

void for_func(BATCH_FILE* batch) {
    static const char nested[] = "FOR cannot be nested.\n";
    if (batch->flags.in_for)
        return refuse(batch, nested);
    // The parts are taken from a copy, which the lines of the items leave as it is.
    char text[line_size];
    copy_str(text, batch->parameters);
    const char* p = text;
    p += p[0] == '%' && p[1] == '%';
    LOOP loop{nullptr, p[0] == '%' ? p[1] : char(0)};
    char* close = nullptr;
    if (loop.var && loop.var != '%' && is_blank(p[2])) {
        p += 2;
        while (is_blank(*p))
            ++p;
        if (keyword(p, "in", '(') && *p == '(')
            close = strchr(text + (p - text), ')');
    }
    char* const set = text + (p + 1 - text);
    p = close ? close + 1 : nullptr;
    while (p && is_blank(*p))
        ++p;
    if (!p || !keyword(p, "do", 0) || !*p)
        return refuse(batch, "Syntax error\n");
    if (for_variable(p) >= 0)
        return refuse(batch, nested);
    loop.command = p;
    *close = 0;

    CommandWatch watch;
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
        run_item(batch, loop, item, size_t(end - item));
        item = end;
    }
    batch->flags.in_for = 0;
}
