// Splitting and joining file names. Both separators count everywhere: '\\'
// from DOS habits and '/' from the system.
#include <string.h>

#include "rtcommon.h"

namespace {

constexpr bool is_sep(char c) {
    return c == '\\' || c == '/';
}
constexpr bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Copies n bytes of src into a part array of rt::max_path bytes, cut to fit.
void put_part(char* part, const char* src, size_t n) {
    if (!part)
        return;
    if (n > size_t(rt::max_path - 1))
        n = size_t(rt::max_path - 1);
    memcpy(part, src, n);
    part[n] = 0;
}

struct Builder {
    char* out;
    size_t size;
    size_t len;
    bool overflow;
};

void append(Builder& b, const char* p, size_t n) {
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

int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
    int bits = 0;
    const char* rest = path;
    size_t drive_len = 0;
    if (is_letter(path[0]) && path[1] == ':') {
        drive_len = 2;
        rest = path + 2;
        bits |= rt::split_drive;
    }
    put_part(drive, path, drive_len);

    const char* last = rest;
    for (const char* p = rest; *p; ++p)
        if (is_sep(*p))
            last = p + 1;
    put_part(dir, rest, size_t(last - rest));
    if (last != rest)
        bits |= rt::split_directory;

    // Dots at the very start of the last component belong to the name.
    const char* lead = last;
    while (*lead == '.')
        ++lead;
    const char* dot = strrchr(lead, '.');
    const size_t total = strlen(last);
    const size_t name_len = dot ? size_t(dot - last) : total;
    put_part(name, last, name_len);
    if (name_len > 0)
        bits |= rt::split_filename;
    put_part(ext, last + name_len, total - name_len);
    if (dot)
        bits |= rt::split_extension;
    return bits;
}

int fnmerge(char* path, int size, const char* drive, const char* dir, const char* name,
            const char* ext) {
    if (!path || size <= 0)
        return -1;
    path[0] = 0;
    Builder b = {path, size_t(size), 0, false};
    if (drive && drive[0]) {
        append(b, drive, 1);
        append(b, ":", 1);
    }
    if (dir && dir[0]) {
        const size_t n = strlen(dir);
        append(b, dir, n);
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
    if (b.overflow) {
        path[0] = 0;
        return -1;
    }
    return 0;
}

} // namespace rt

namespace rt_common {

const char* device_component(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (is_sep(*p))
            base = p + 1;
    size_t n = 0;
    while (base[n] && base[n] != '.' && base[n] != ':')
        ++n;
    if (base[n] == ':' && base[n + 1])
        return nullptr;
    static const char names[][5] = {"nul", "con", "prn", "aux"};
    for (const char* known : names)
        if (n == 3 && rt::equal_blind(base, known, 3))
            return base;
    const bool numbered = n == 4 && base[3] >= '1' &&
                          ((rt::equal_blind(base, "com", 3) && base[3] <= '4') ||
                           (rt::equal_blind(base, "lpt", 3) && base[3] <= '3'));
    return numbered ? base : nullptr;
}

} // namespace rt_common
