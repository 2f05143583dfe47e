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
#include <unistd.h>

#include "posix.h"
#include "rtcommon.h"

namespace {

// A growing array of texts on the heap, closed by a null pointer. Its texts
// may take room bytes, each counted with its pointer as the system counts an
// argument. After a failure it takes nothing more and error stays set: ENOMEM
// when memory ran out, E2BIG when the texts would pass room.
struct List {
    char** v;
    size_t n;
    size_t cap;
    size_t room;
    int error;
};

constexpr size_t unbounded = ~size_t(0);

void list_free(List& l) {
    for (size_t i = 0; i < l.n; ++i)
        ::free(l.v[i]);
    ::free(l.v);
    l.v = nullptr;
    l.n = l.cap = 0;
}

// Adds the text a[0, an) followed by b[0, bn).
void list_add(List& l, const char* a, size_t an, const char* b = "", size_t bn = 0) {
    if (l.error)
        return;
    const size_t takes = an + bn + 1 + sizeof(char*);
    if (takes > l.room) {
        l.error = E2BIG;
        return;
    }
    if (l.n + 1 >= l.cap) {
        const size_t cap = l.cap ? l.cap * 2 : 16;
        char** v = static_cast<char**>(::realloc(l.v, cap * sizeof *v));
        if (!v) {
            l.error = ENOMEM;
            return;
        }
        l.v = v;
        l.cap = cap;
    }
    char* s = static_cast<char*>(::malloc(an + bn + 1));
    if (!s) {
        l.error = ENOMEM;
        return;
    }
    memcpy(s, a, an);
    memcpy(s + an, b, bn);
    s[an + bn] = 0;
    l.v[l.n++] = s;
    l.v[l.n] = nullptr;
    if (l.room != unbounded)
        l.room -= takes;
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

// What the system's argument space holds for the words: ARG_MAX less the
// environment, each entry counted with its pointer, and the two null pointers.
size_t argument_room() {
    const long limit = ::sysconf(_SC_ARG_MAX);
    size_t used = 2 * sizeof(char*);
    for (char* const* e = rt_common::env_vector(); *e; ++e)
        used += strlen(*e) + 1 + sizeof(char*);
    const size_t room = limit > 0 ? size_t(limit) : size_t(_POSIX_ARG_MAX);
    return used < room ? room - used : 0;
}

// One pattern being expanded: its word, where the names found go, and why
// the expansion stopped early (an errno: as for List, EINTR for Ctrl-C, or a
// refusal), or 0.
struct Expansion {
    const Word& w;
    size_t n;
    List& names;
    int error;
};

// The expansion ends: the words pass the room, memory ran out, the system
// refused a look, or Ctrl-C came while a program was being started.
bool stopped(Expansion& x) {
    if (!x.error && rt_posix::signal_notes.start_interrupted)
        x.error = EINTR;
    if (!x.error && rt_posix::refusal)
        x.error = rt_posix::refusal;
    if (!x.error)
        x.error = x.names.error;
    return x.error != 0;
}

void walk(Expansion& x, char* path, size_t len, size_t at);

// The name exists as written (a dangling link too, so that the case-blind
// lookup does not take another).
bool exists_as_written(const char* path) {
    struct stat st;
    if (::lstat(path, &st) == 0)
        return true;
    rt_posix::note_refusal();
    return false;
}

// What walk needs for each entry of a part with a wildcard, below the part
// that comes after it.
struct Step {
    Expansion& x;
    size_t next; // where the parts after it begin; x.n for none
    bool slash;  // the pattern goes on: only directories count, with a '/'
    List found;  // entries of the directory, when parts come after it
};

bool take_entry(void* ctx, char* path, size_t len) {
    Step& s = *static_cast<Step*>(ctx);
    List& into = s.next < s.x.n ? s.found : s.x.names;
    list_add(into, path, len, "/", s.slash ? 1 : 0);
    return !stopped(s.x) && !s.found.error;
}

// Adds to x.names each name that the parts of the pattern from at on name
// below the directory path[0, len) (the system's name with its closing '/',
// or "" for the current directory): depth first, so that only one
// directory's entries are held at each level and no directory stays open
// while another is read. A part without wildcards names one entry: its own
// spelling when it exists, else the spelling that the case-blind lookup of
// every name gives (rt_posix::match_component). Every entry counts as
// rt_posix::entry_counts and each_match have it.
void walk(Expansion& x, char* path, size_t len, size_t at) {
    const Word& w = x.w;
    size_t end = at;
    bool wild = false;
    for (; end < x.n && !is_sep(w.text[end]); ++end)
        wild |= is_wild(w, end);
    size_t next = end;
    while (next < x.n && is_sep(w.text[next]))
        ++next;
    const bool slash = end < x.n;
    const size_t part = end - at;
    if (!wild) {
        if (len + part + 1 >= PATH_MAX)
            return;
        memcpy(path + len, w.text + at, part);
        path[len + part] = 0;
        if ((exists_as_written(path) || rt_posix::match_component(path, len, part)) &&
            rt_posix::entry_counts(path, slash ? rt_posix::Entries::dirs : rt_posix::Entries::any,
                                   DT_UNKNOWN)) {
            if (next < x.n) {
                path[len + part] = '/';
                walk(x, path, len + part + 1, next);
            } else {
                list_add(x.names, path, len + part, "/", slash ? 1 : 0);
            }
        }
        path[len] = 0;
        stopped(x);
        return;
    }
    Step s = {x, next, slash, {nullptr, 0, 0, unbounded, 0}};
    if (!rt_posix::each_match(path, len, w.text + at, part, w.quoted + at,
                              slash ? rt_posix::Entries::dirs : rt_posix::Entries::any, take_entry,
                              &s))
        stopped(x);
    for (size_t i = 0; i < s.found.n && !s.found.error && !stopped(x); ++i) {
        const size_t k = strlen(s.found.v[i]);
        if (k >= PATH_MAX)
            continue;
        memcpy(path, s.found.v[i], k + 1);
        walk(x, path, k, next);
    }
    if (!x.error && s.found.error)
        x.error = s.found.error;
    list_free(s.found);
    path[len] = 0;
}

int by_bytes(const void* a, const void* b) {
    return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// The names the pattern w (n characters) matches, added to args in byte
// order; false when it matches none. args.error is set when the expansion
// stopped early, and nothing is added.
bool expand(const Word& w, size_t n, List& args) {
    List names = {nullptr, 0, 0, args.room, 0};
    Expansion x = {w, n, names, 0};
    char path[PATH_MAX];
    size_t at = 0;
    while (at < n && is_sep(w.text[at]))
        ++at;
    path[0] = '/';
    const size_t len = at > 0 ? 1 : 0;
    path[len] = 0;
    if (at < n)
        walk(x, path, len, at);
    const bool found = !x.error && names.n > 0;
    if (found) {
        qsort(names.v, names.n, sizeof *names.v, by_bytes);
        for (size_t i = 0; i < names.n; ++i)
            list_add(args, names.v[i], strlen(names.v[i]));
    }
    if (x.error)
        args.error = x.error;
    list_free(names);
    return found;
}

} // namespace

namespace rt_posix {

char** program_args(const char* name, const char* text) {
    if (!text)
        text = "";
    const bool wild = strpbrk(text, "*?") != nullptr;
    List args = {nullptr, 0, 0, wild ? argument_room() : unbounded, 0};
    rt_posix::refusal = 0;
    list_add(args, name, strlen(name));
    const size_t len = strlen(text);
    char* chars = static_cast<char*>(::malloc(len + 1));
    bool* quoted = static_cast<bool*>(::malloc(len + 1));
    if (!chars || !quoted)
        args.error = ENOMEM;
    const Word w = {chars, quoted};
    for (size_t i = 0; !args.error;) {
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
        if (!wild || (!expand(w, n, args) && !args.error))
            list_add(args, chars, n);
    }
    ::free(chars);
    ::free(quoted);
    if (args.error) {
        list_free(args);
        errno = args.error;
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
