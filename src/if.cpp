// The if command.
#include "corvel.h"

namespace {
// The name after exist, terminated for the file test. It is used up before
// the command runs, so the ifs that one line nests share it.
char exist_name[line_size];

// errorlevel N with more digits than this compares as this much, above any
// status a program can give.
constexpr int level_cap = 100000;

bool at_equals(const char* p) {
    return p[0] == '=' && p[1] == '=';
}

// A word of a comparison ends at a blank, at "==" or at the end of the text.
const char* word_end(const char* p) {
    while (*p && !is_blank(*p) && !at_equals(p))
        ++p;
    return p;
}

// p begins with keyword (given in lower case, matched in any case) as a word
// followed by a blank, and what follows is not "==" (then the word is the
// first of a comparison): p moves to the word after the keyword.
bool take_keyword(const char*& p, const char* keyword) {
    const char* q = p;
    for (; *keyword; ++q, ++keyword)
        if (to_lower(*q) != *keyword)
            return false;
    if (!is_blank(*q))
        return false;
    q = skip_blanks(q);
    if (at_equals(q))
        return false;
    p = q;
    return true;
}

// Whether the condition at p holds; p moves past it, and ok is cleared when
// it is malformed. refused is set when a look at files could not be made
// (rt::lookup_refused, which has said why): the answer is not known.
bool condition(const char*& p, bool& ok, bool& refused) {
    if (take_keyword(p, "exist")) {
        const char* end = first_word(p, WordEnd::blank).end;
        const size_t n = size_t(end - p); // within parameters, so it fits
        memcpy(exist_name, p, n);
        exist_name[n] = 0;
        p = end;
        rt::lookup_refused(nullptr);
        const bool there = rt::exist(exist_name);
        refused = rt::lookup_refused(exist_name);
        return there;
    }
    if (take_keyword(p, "errorlevel")) {
        int level = 0;
        const char* end = p;
        for (; is_digit(*end); ++end)
            if (level < level_cap)
                level = level * 10 + (*end - '0');
        ok = end != p && (!*end || is_blank(*end));
        p = end;
        return last_status >= level;
    }
    const char* first = p;
    const char* first_end = word_end(first);
    const char* equals = skip_blanks(first_end);
    if (first_end == first || !at_equals(equals)) {
        ok = false;
        return false;
    }
    const char* second = skip_blanks(equals + 2);
    const char* second_end = word_end(second);
    ok = second_end != second;
    p = second_end;
    const size_t n = size_t(first_end - first);
    return size_t(second_end - second) == n && memcmp(first, second, n) == 0;
}
} // namespace

// if [not] exist NAME command      NAME names a file or directory (wildcards too)
// if [not] errorlevel N command    the last status is N or more
// if [not] WORD1==WORD2 command    the words are equal, case included
// The command is the rest of the line, already expanded: it is split as a line
// is and run as one, but not expanded again. An "@" before the if or before
// the command keeps echo from confirming a switch.
void if_func(BATCH_FILE* batch) {
    const char* p = batch->parameters;
    const bool negate = take_keyword(p, "not");
    bool ok = true, refused = false;
    const bool holds = condition(p, ok, refused);
    const char* command = skip_blanks(p);
    if (!ok || !*command) {
        rt::fputs("Syntax error\n", batch->output);
        return;
    }
    if (refused) { // neither branch: the line fails
        last_status = 1;
        return;
    }
    if (holds == negate)
        return;
    const unsigned quiet = batch->flags.local_echo;
    split_line(batch, command);
    batch->flags.local_echo |= quiet;
    execute_line(batch);
}
