// Splitting and joining file names. Both separators count: '\\' from DOS
// habits and '/' from the system.
#include <string.h>

#include "rtcommon.h"

namespace {

constexpr bool is_sep(char c) {
    return c == '\\' || c == '/';
}
constexpr bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The last separator of s: by the search's rule its last '\\' or, only when
// it has none, its last '/'; by the runtime's whichever stands later. Null
// for none.
const char* last_separator(const char* s, rt::SplitRule rule) {
    const char* last = nullptr;
    for (; *s; ++s)
        if (*s == '\\' || (*s == '/' && (rule == rt::SplitRule::runtime || !last || *last == '/')))
            last = s;
    return last;
}

// Copies a part into an array of rt::max_path bytes (null: not wanted), cut
// to fit.
void put_part(char* to, rt::NamePart part) {
    if (!to)
        return;
    const size_t n = part.n < size_t(rt::max_path) ? part.n : size_t(rt::max_path - 1);
    memcpy(to, part.at, n);
    to[n] = 0;
}

// Between appends len stays below size and out[len] is the terminating zero. Once overflow is set,
// later appends do nothing, so a shorter part cannot slip in after one that was dropped.
struct Builder {
    char* out;
    size_t size;
    size_t len;
    bool overflow;
};

void append(Builder& b, const char* p, size_t n) {
    // The >= keeps a byte for the terminating zero: with size 8 and len 5, at most 2 more bytes
    // fit.
    if (b.overflow || n >= b.size - b.len) {
        b.overflow = true;
        return;
    }
    memcpy(b.out + b.len, p, n);
    b.len += n;
    b.out[b.len] = 0;
}

} // namespace

namespace rt {

NameParts split_name(const char* path, SplitRule rule) {
    const bool search = rule == SplitRule::search;
    NameParts s;
    s.bits = 0;
    const char* rest = path;
    const char* colon =
        search ? strchr(path, ':') : (is_letter(path[0]) && path[1] == ':' ? path + 1 : nullptr);
    if (colon) {
        rest = colon + 1;
        s.bits = split_drive;
    }
    s.drive = {path, size_t(rest - path)};

    const char* sep = last_separator(rest, rule);
    const char* base = sep ? sep + 1 : rest;
    s.dir = {rest, size_t(base - rest)};
    if (sep)
        s.bits |= split_directory;

    if (search && (sep = last_separator(path, rule)))
        base = sep + 1;
    // The extension starts at the last dot, but at none of the dots that
    // start the name by the runtime's rule.
    const char* end = base;
    while (!search && *end == '.')
        ++end;
    const char* dot = nullptr;
    for (; *end; ++end)
        if (*end == '.')
            dot = end;
    const size_t total = size_t(end - base);
    const size_t name_len = dot ? size_t(dot - base) : total;
    s.name = {base, name_len};
    if (name_len > 0 || search)
        s.bits |= split_filename;
    s.ext = {base + name_len, total - name_len};
    if (dot)
        s.bits |= split_extension;
    return s;
}

int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
    const NameParts s = split_name(path, SplitRule::runtime);
    put_part(drive, s.drive);
    put_part(dir, s.dir);
    put_part(name, s.name);
    put_part(ext, s.ext);
    return s.bits;
}

int fnmerge(char* path, int size, const char* drive, const char* dir, const char* name,
            const char* ext) {
    if (!path || size <= 0)
        return -1;
    path[0] = 0;
    Builder b = {path, size_t(size), 0, false};
    if (drive && drive[0]) {
        // Only the letter is used, so "C" and "C:" give the same result.
        append(b, drive, 1);
        append(b, ":", 1);
    }
    if (dir && dir[0]) {
        const size_t n = strlen(dir);
        append(b, dir, n);
        // The added separator follows the directory's own style: "a\b" gets a backslash, while
        // "a/b" or a plain "a" gets a slash.
        if (!is_sep(dir[n - 1]))
            append(b, strchr(dir, '\\') ? "\\" : "/", 1);
    }
    if (name)
        append(b, name, strlen(name));
    if (ext && ext[0]) {
        if (ext[0] != '.')
            append(b, ".", 1);
        append(b, ext, strlen(ext));
    }
    // A name that does not fit leaves an empty path, not a cut one that could name another file.
    if (b.overflow) {
        path[0] = 0;
        return -1;
    }
    return 0;
}

} // namespace rt

namespace rt_common {

// The device's letters in any case, then nothing, a colon alone, or an
// extension (a dot and a name with no separator: "nul.txt", as DOS has it).
const char* device_name(const char* name) {
    static const char devices[][5] = {"NUL",  "CON",  "PRN",  "AUX",  "COM1", "COM2",
                                      "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    for (const char* d : devices) {
        const size_t n = strlen(d);
        const char* rest = name + n;
        if (rt::equal_blind(name, d, n) &&
            (!*rest || (rest[0] == ':' && !rest[1]) || (rest[0] == '.' && !strpbrk(rest, "\\/:"))))
            return d;
    }
    return nullptr;
}

} // namespace rt_common
