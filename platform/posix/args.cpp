// The argument words of a started program. A DOS program gets its parameter
// text as a command tail and its C runtime splits it; a program of this system
// expects the words split already. So the text is split here by the rules of
// a DOS C runtime:
//   - blanks (space, tab: rt::is_tail_blank) separate words and are dropped;
//   - a double-quoted part keeps its blanks and loses its quotes ("a b" is
//     one word, "" an empty one; an open quote runs to the end);
//   - \" gives a literal quote; every other backslash stays as written;
//   - a word with * or ? outside quotes is a pattern, replaced by the names
//     it matches, in byte order; one that matches nothing stays as written.
// Patterns match names as every name is matched here: without regard to case
// (ASCII), with \ as well as / separating directories. A part of a pattern
// with a wildcard matches names that begin with a dot only when it begins
// with one itself, and never "." or ".." (rt::match_name by
// rt::MatchRule::dots_hidden). A quoted * or ? is an ordinary character. The
// names given are the system's own: parts joined by /, each in the spelling
// found on disk.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "posix.h"
#include "rt.h"

namespace {

// A growing array of texts on the heap, closed by a null pointer. After a
// failed allocation it takes nothing more and failed stays set.
struct List {
    char** v;
    size_t n;
    size_t cap;
    bool failed;
};

void list_free(List& l) {
    for (size_t i = 0; i < l.n; ++i)
        ::free(l.v[i]);
    ::free(l.v);
    l = List{};
}

// Adds the text a[0, an) followed by b[0, bn).
void list_add(List& l, const char* a, size_t an, const char* b = "", size_t bn = 0) {
    if (l.failed)
        return;
    if (l.n + 1 >= l.cap) {
        const size_t cap = l.cap ? l.cap * 2 : 16;
        char** v = static_cast<char**>(::realloc(l.v, cap * sizeof *v));
        if (!v) {
            l.failed = true;
            return;
        }
        l.v = v;
        l.cap = cap;
    }
    char* s = static_cast<char*>(::malloc(an + bn + 1));
    if (!s) {
        l.failed = true;
        return;
    }
    memcpy(s, a, an);
    memcpy(s + an, b, bn);
    s[an + bn] = 0;
    l.v[l.n++] = s;
    l.v[l.n] = nullptr;
}

constexpr bool is_sep(char c) {
    return c == '/' || c == '\\';
}

// A word of the parameter text: its characters, and which came from quotes.
struct Word {
    const char* text;
    const bool* quoted;
};

bool is_wild(const Word& w, size_t i) {
    return !w.quoted[i] && (w.text[i] == '*' || w.text[i] == '?');
}

bool is_directory(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Adds to out each entry of the directory prefix ("" for the current one) that
// the part w[at, at+n) names, as prefix + name, followed by "/" when more
// parts follow (and then only directories count). A part without wildcards
// names one entry: its own spelling when it exists, else the spelling that
// the case-blind lookup of every name gives (rt_posix::match_component).
void step(const char* prefix, const Word& w, size_t at, size_t n, bool more, List& out) {
    const size_t plen = strlen(prefix);
    char path[PATH_MAX];
    if (plen + n + 1 >= sizeof path)
        return;
    memcpy(path, prefix, plen);
    bool wild = false;
    for (size_t i = 0; i < n; ++i)
        wild |= is_wild(w, at + i);
    if (!wild) {
        memcpy(path + plen, w.text + at, n);
        path[plen + n] = 0;
        struct stat st;
        if ((::lstat(path, &st) == 0 || rt_posix::match_component(path, plen, n)) &&
            (!more || is_directory(path)))
            list_add(out, path, plen + n, "/", more ? 1 : 0);
        return;
    }
    DIR* d = ::opendir(plen ? prefix : ".");
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        const size_t len = strlen(name);
        if (!rt::match_name(w.text + at, n, name, rt::MatchRule::dots_hidden, w.quoted + at) ||
            plen + len + 1 >= sizeof path)
            continue;
        memcpy(path + plen, name, len + 1);
        if (!more || is_directory(path))
            list_add(out, path, plen + len, "/", more ? 1 : 0);
    }
    ::closedir(d);
}

int by_bytes(const void* a, const void* b) {
    return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// The names the pattern w (n characters) matches, added to args in byte
// order; false when it matches none.
bool expand(const Word& w, size_t n, List& args) {
    List names = {};
    if (is_sep(w.text[0]))
        list_add(names, "/", 1);
    else
        list_add(names, "", 0);
    size_t at = 0;
    while (at < n && !names.failed && names.n > 0) {
        while (at < n && is_sep(w.text[at]))
            ++at;
        size_t end = at;
        while (end < n && !is_sep(w.text[end]))
            ++end;
        if (end == at)
            break; // only separators were left, and they are kept
        const bool more = end < n;
        List next = {};
        for (size_t i = 0; i < names.n && !next.failed; ++i)
            step(names.v[i], w, at, end - at, more, next);
        names.failed |= next.failed;
        if (names.failed) {
            list_free(next);
            break;
        }
        list_free(names);
        names = next;
        at = end;
    }
    const bool found = !names.failed && names.n > 0;
    if (found) {
        qsort(names.v, names.n, sizeof *names.v, by_bytes);
        for (size_t i = 0; i < names.n; ++i)
            list_add(args, names.v[i], strlen(names.v[i]));
    }
    args.failed |= names.failed;
    list_free(names);
    return found;
}

} // namespace

namespace rt_posix {

char** program_args(const char* name, const char* text) {
    List args = {};
    list_add(args, name, strlen(name));
    if (!text)
        text = "";
    const size_t len = strlen(text);
    char* chars = static_cast<char*>(::malloc(len + 1));
    bool* quoted = static_cast<bool*>(::malloc(len + 1));
    if (!chars || !quoted)
        args.failed = true;
    const Word w = {chars, quoted};
    for (size_t i = 0; !args.failed;) {
        while (rt::is_tail_blank(text[i]))
            ++i;
        if (!text[i])
            break;
        size_t n = 0;
        bool in_quotes = false, wild = false;
        while (text[i] && (in_quotes || !rt::is_tail_blank(text[i]))) {
            if (text[i] == '\\' && text[i + 1] == '"') {
                chars[n] = '"';
                quoted[n++] = true;
                i += 2;
            } else if (text[i] == '"') {
                in_quotes = !in_quotes;
                ++i;
            } else {
                chars[n] = text[i++];
                quoted[n] = in_quotes;
                wild |= is_wild(w, n++);
            }
        }
        chars[n] = 0;
        if (!wild || !expand(w, n, args))
            list_add(args, chars, n);
    }
    ::free(chars);
    ::free(quoted);
    if (args.failed) {
        list_free(args);
        errno = ENOMEM;
        return nullptr;
    }
    return args.v;
}

void free_program_args(char** args) {
    if (!args)
        return;
    for (char** a = args; *a; ++a)
        ::free(*a);
    ::free(args);
}

} // namespace rt_posix
