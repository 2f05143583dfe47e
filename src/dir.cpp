// The dir command: the entries of a directory, in DOS's layout.
//
//  Volume in drive C is LABEL             (not on POSIX, which has no drives)
//  Directory of c:/games
//
// .            <DIR>         01-15-24  10:30a
// README   TXT         1,234 01-15-24  10:30a
//                     12,345 01-15-24  10:30a a name longer than 8.3
//          2 file(s)         13,579 bytes
//          1 dir(s)     123,456,789 bytes free
#include "corvel.h"

namespace {

// The switches that are on or off, and their bits.
constexpr char flag_letters[] = "WBSPL";
constexpr unsigned wide = 1, bare = 2, sub = 4, page = 8, lower = 16;

struct Dir {
    BATCH_FILE* batch;
    unsigned flags;
    bool filtered;               // /A given: hidden and system entries too, and attrs
    char attrs[12];              // /A's letters, each after a '-' negated
    char order[12];              // /O's keys (sort_matches); empty: by name
    int rows;                    // of a page, or 0 for no pages
    int lines;                   // written on this page
    bool volume_shown;           // the volume line comes once
    unsigned long all[3];        // entries, files and bytes of the whole listing
    unsigned long here[3];       // and of the directory being listed
    int width;                   // of a column of /W
    int column;                  // of this row
    int pad;                     // blanks owed to the last name of the row
    const char* slash;           // what comes between full and a name: "" after a root
    char path[rt::path_size];    // the directory listed: empty or ending in a separator
    char mask[rt::path_size];    // the names listed in it
    char full[rt::path_size];    // its full name
    char pattern[rt::path_size]; // for a search of d.path
};

constexpr char attr_letters[] = "RHSDA";
constexpr uint8_t attr_bits[] = {rt::attr_read_only, rt::attr_hidden, rt::attr_system,
                                 rt::attr_directory, rt::attr_archive};

// A switch of dir, taken into d; false for a word that is none.
bool take(Dir& d, const char* word) {
    const char* rest;
    const char s = switch_letter(word, "WBSPLAO", rest);
    const bool on = word[1] != '-';
    if (s == 'A' || s == 'O') {
        char* keys = s == 'A' ? d.attrs : d.order;
        if (rest[strspn(rest, s == 'A' ? "RHSDArhsda-" : "NESDGnesdg-")] ||
            copy_str(keys, 12,
                     !on                 ? ""
                     : *rest || s == 'A' ? rest
                                         : "GN"))
            return false;
        str_upper(keys);
        d.filtered |= s == 'A' && on;
        return true;
    }
    if (!s || *rest)
        return false;
    const unsigned bit = 1u << (strchr(flag_letters, s) - flag_letters);
    d.flags = on ? d.flags | bit : d.flags & ~bit;
    return true;
}

// The entry passes /A: for each letter its attribute is set (clear after '-').
bool passes(const Dir& d, unsigned attr) {
    bool negate = false;
    for (const char* p = d.attrs; *p; ++p) {
        if (*p != '-' && !(attr & attr_bits[strchr(attr_letters, *p) - attr_letters]) != negate)
            return false;
        negate = *p == '-';
    }
    return true;
}

// Text of a line (or its end) for the output; a full page then waits for a
// key.
void say(Dir& d, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    rt::vfprintf(d.batch->output, format, ap, true);
    va_end(ap);
    if (d.rows && strchr(format, '\n') && ++d.lines >= d.rows - 1) {
        pause_func(d.batch);
        d.lines = 0;
    }
}

// DOS's columns: 8 for the name, 3 for the extension; a name that does not
// fit them stands whole at the end of the line. Then the date and time:
// "01-15-24  10:30a".
void entry_line(Dir& d, const Match* m, const char* name) {
    const size_t base = m->name[m->ext] ? m->ext - 1u : m->ext;
    const char* ext = name + m->ext;
    // (DOS's own names always fit.)
    const bool fits =
        rt::entry_size <= 13 || (base - 1 < 8 && strlen(ext) <= 3 &&
                                 (!memchr(name, '.', base) || !name[strspn(name, ".")]));
    char col[9] = "";
    if (fits)
        copy_str(col, int(base) + 1, name);
    say(d, m->attr & rt::attr_directory ? "%-8s %-3s <DIR>        " : "%-8s %-3s%'14lu", col,
        fits ? ext : "", m->size);
    const unsigned date = m->stamp >> 16, time = m->stamp & 0xffff, hour = time >> 11;
    say(d, " %02u-%02u-%02u  %2u:%02u%c%s%s\n", (date >> 5) & 15, date & 31,
        ((date >> 9) + 80) % 100, hour % 12 ? hour % 12 : 12, (time >> 5) & 63,
        hour < 12 ? 'a' : 'p', fits ? "" : " ", fits ? "" : name);
}

// (Not for a directory whose full name cannot be had: it is missing.)
void header(Dir& d) {
    if (d.full[0])
        say(d, " Directory of %s\n\n", d.full);
}

// One entry, when it passes /A; the header comes before the first.
void show(Dir& d, Match* m) {
    if (!passes(d, m->attr))
        return;
    if (!d.here[0]++ && !(d.flags & bare))
        header(d);
    const bool is_dir = m->attr & rt::attr_directory;
    d.here[1] += !is_dir;
    d.here[2] += m->size;
    char* name = m->name;
    if (d.flags & lower)
        str_lower(name);
    if (d.flags & bare) {
        say(d, "%s%s%s\n", d.flags & sub ? d.full : "", d.flags & sub ? d.slash : "", name);
    } else if (d.flags & wide) {
        for (; d.pad > 0; --d.pad)
            say(d, " ");
        say(d, is_dir ? "[%s]" : "%s", name);
        d.pad = d.width - int(strlen(name)) - 2 * is_dir;
        if (++d.column >= rt::screen_cols() / d.width) {
            say(d, "\n");
            d.column = d.pad = 0;
        }
    } else {
        entry_line(d, m, name);
    }
}

// The entries of d.path that mask names, and directories, and with /A hidden
// and system ones: their pattern into d.pattern, and the attributes to look
// for.
unsigned pattern_of(Dir& d, const char* mask) {
    if (!join(d.pattern, d.path, strlen(d.path), mask))
        d.pattern[0] = 0;
    return rt::attr_directory | (d.filtered ? rt::attr_hidden | rt::attr_system : 0u);
}

// The entries of d.path that d.mask names, with a header and totals: in the
// order asked for, or, when there are more than memory holds (on DOS, some
// 400), in the directory's own order, as they are found. (Out of line: its
// frame is no part of walk's, which recurs.)
[[gnu::noinline]] void list_one(Dir& d) {
    memset(d.here, 0, sizeof d.here);
    d.width = 15;
    d.column = d.pad = 0;
    if (!join(d.full, d.path, strlen(d.path), ".") || !rt::full_name(d.full, d.full, sizeof d.full))
        d.full[0] = 0;
    const size_t n = strlen(d.full);
    d.slash = n && d.full[n - 1] != '/' ? "/" : "";
    const unsigned attr = pattern_of(d, d.mask);
    const bool dots = !(d.flags & bare);
    bool ok;
    Match* list = sort_matches(find_matches(d.pattern, attr, dots, ok), d.order);
    // The columns of /W: as wide as the widest name, its brackets and a
    // blank, at least 15 (DOS's names are never wider).
    for (const Match* m = list; m && rt::entry_size > 13; m = m->next)
        if (passes(d, m->attr) && int(strlen(m->name)) + 3 > d.width)
            d.width = int(strlen(m->name)) + 3;
    for (Match* m = list; m && !command_interrupted(); m = m->next)
        show(d, m);
    free_matches(list);
    struct {
        Match m;
        char name[rt::entry_size];
    } one;
    rt::FileInfo info;
    for (bool more = !ok && rt::find_first(d.pattern, attr, &info); more && !command_interrupted();
         more = rt::find_next(&info))
        if (dots || !is_dot_name(info.name))
            show(d, to_match(&one.m, info));
    if (d.column)
        say(d, "\n");
    if (!d.here[0] && !(d.flags & (bare | sub)))
        header(d);
    for (int i = 0; i < 3; ++i)
        d.all[i] += d.here[i];
    if (!(d.flags & bare) && d.here[0])
        say(d, "%'10lu file(s) %'14lu bytes\n%s", d.here[1], d.here[2], d.flags & sub ? "\n" : "");
}

// d.path's listing, and with /S then each subdirectory's in name order (not
// through a symbolic link, which could lead back up). The frame here is
// small: a tree of many levels costs little stack.
void walk(Dir& d) {
    list_one(d);
    if (!(d.flags & sub))
        return;
    const unsigned attr = pattern_of(d, rt::all_files);
    bool ok;
    Match* list = find_matches(d.pattern, attr, false, ok);
    if (!ok)
        file_fail(d.batch, "Insufficient memory");
    const size_t path_len = strlen(d.path);
    for (const Match* m = list; m && !command_interrupted(); m = m->next) {
        if ((m->attr & (rt::attr_directory | rt::attr_link)) != rt::attr_directory ||
            !join(d.path, d.path, path_len, m->name) || !join(d.path, d.path, strlen(d.path), "/"))
            continue;
        walk(d);
        d.path[path_len] = 0;
    }
    free_matches(list);
}

} // namespace

// dir [NAME...] [/W] [/B] [/S] [/P] [/A[[:]attrs]] [/O[[:]order]] [/L]
// The switches of DIRCMD come first; "/-X" turns X off.
void dir_func(BATCH_FILE* batch) {
    CommandWatch watch(batch);
    Dir d = {};
    d.batch = batch;
    char word[line_size];
    if (const char* v = rt::getenv("DIRCMD"))
        while (next_word(v, word))
            take(d, word);
    int names = 0;
    for (const char* at = batch->parameters; next_word(at, word);)
        names += !take(d, word);
    d.rows = d.flags & page ? rt::console_rows() : 0;
    for (const char* at = batch->parameters; !command_interrupted();) {
        if (names && !next_word(at, word))
            return;
        if (names && take(d, word))
            continue;
        if (!names)
            word[0] = 0;
        char full[rt::path_size + 2]; // room for the "." after the directory
        whole_directory(full, word);
        const size_t n = dir_length(full);
        copy_str(d.mask, full + n);
        memcpy(full + n, ".", 2);
        copy_str(d.path, int(n) + 1, full);
        const bool named = rt::full_name(full, full, sizeof full);
        char label[16];
        if (named && !(d.flags & bare) && !d.volume_shown &&
            rt::volume_label(full, label, sizeof label))
            say(d, " Volume in drive %c %s%s\n", to_upper(full[0]),
                label[0] ? "is " : "has no label", label);
        d.volume_shown = true;
        memset(d.all, 0, sizeof d.all);
        walk(d);
        if (!d.all[0])
            file_fail(d.batch, "File not found");
        else if (!(d.flags & bare)) {
            if (d.flags & sub)
                say(d, "Total files listed:\n%'10lu file(s) %'14lu bytes\n", d.all[1], d.all[2]);
            say(d, "%'10lu dir(s) %'15lu bytes free\n", d.all[0] - d.all[1],
                named ? rt::free_space(full) : 0);
        }
        if (!names)
            return;
    }
}
