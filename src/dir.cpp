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
    bool filtered;                      // /A given: hidden and system entries too, and attrs
    char attrs[12];                     // /A's letters, each after a '-' negated
    char order[12];                     // /O's keys (sort_matches); empty: by name
    int rows;                           // of a page, or 0 for no pages
    int lines;                          // written on this page
    bool volume_shown;                  // the volume line comes once
    bool failed;                        // memory ran out (and it was said)
    unsigned long listed, files, bytes; // of the whole listing
    char path[rt::path_size];           // the directory listed: empty or ending in a separator
    char mask[rt::path_size];           // the names listed in it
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
        if (s == 'A')
            d.filtered = on;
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
    for (const char* p = d.attrs; *p; ++p)
        if (*p == '-')
            negate = true;
        else if (!(attr & attr_bits[strchr(attr_letters, *p) - attr_letters]) != negate)
            return false;
        else
            negate = false;
    return true;
}

// Text of a line (or its end) for the output; a full page then waits for a
// key.
void say(Dir& d, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    rt::vfprintf(d.batch->output, format, ap);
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
    const bool fits =
        base - 1 < 8 && strlen(ext) <= 3 && (!memchr(name, '.', base) || !name[strspn(name, ".")]);
    char col[9] = "";
    if (fits)
        copy_str(col, int(base) + 1, name);
    const unsigned date = m->stamp >> 16, time = m->stamp & 0xffff, hour = time >> 11;
    const unsigned parts[] = {(date >> 5) & 15, date & 31, ((date >> 9) + 80) % 100,
                              hour % 12 ? hour % 12 : 12, (time >> 5) & 63};
    char when[] = "00-00-00  00:00a";
    for (int i = 0; i < 5; ++i) {
        char* p = when + 3 * i + (i > 2);
        p[0] = char('0' + parts[i] / 10);
        p[1] = char('0' + parts[i] % 10);
    }
    if (when[10] == '0')
        when[10] = ' ';
    when[15] = hour < 12 ? 'a' : 'p';
    say(d, m->attr & rt::attr_directory ? "%-8s %-3s <DIR>        " : "%-8s %-3s%'14lu", col,
        fits ? ext : "", m->size);
    say(d, " %s%s%s\n", when, fits ? "" : " ", fits ? "" : name);
}

// The entries of d.path that mask names (with "." and ".." when dots), and
// directories, and with /A hidden and system ones; memory that runs out is
// reported.
Match* entries(Dir& d, const char* mask, bool dots) {
    char pattern[rt::path_size];
    bool ok = join(pattern, d.path, strlen(d.path), mask);
    Match* list = ok ? find_matches(pattern,
                                    rt::attr_directory |
                                        (d.filtered ? rt::attr_hidden | rt::attr_system : 0u),
                                    dots, ok)
                     : nullptr;
    if (!ok)
        file_fail(d.batch, "Insufficient memory");
    d.failed |= !ok;
    return list;
}

// The entries of d.path that d.mask names, with a header and totals.
void list_one(Dir& d) {
    char full[rt::path_size];
    Match* list = sort_matches(entries(d, d.mask, !(d.flags & bare)), d.order);
    // The columns of /W: as wide as the widest name, its brackets and a
    // blank, at least 15.
    int width = 15;
    unsigned long listed = 0, files = 0, bytes = 0;
    for (const Match* m = list; m; m = m->next)
        if (passes(d, m->attr)) {
            ++listed;
            if (int(strlen(m->name)) + 3 > width)
                width = int(strlen(m->name)) + 3;
        }
    // The directory by a name of its own: itself, ".", in it.
    const bool named =
        join(full, d.path, strlen(d.path), ".") && rt::full_name(full, full, sizeof full);
    if (!(d.flags & bare) && named && (listed || !(d.flags & sub)))
        say(d, " Directory of %s\n\n", full);
    const int per_row = rt::screen_cols() / width > 0 ? rt::screen_cols() / width : 1;
    int column = 0;
    for (Match* m = list; m && !command_interrupted(); m = m->next) {
        if (!passes(d, m->attr))
            continue;
        const bool is_dir = m->attr & rt::attr_directory;
        files += !is_dir;
        bytes += m->size;
        char* name = m->name;
        if (d.flags & lower)
            str_lower(name);
        if (d.flags & bare) {
            say(d, "%s%s%s\n", d.flags & sub && named ? full : "",
                d.flags & sub && named && full[1] ? "/" : "", name);
        } else if (d.flags & wide) {
            const bool last = ++column == per_row || !m->next;
            say(d, is_dir ? "[%s]" : "%s", name);
            for (int k = last ? width : int(strlen(name)) + 2 * is_dir; k < width; ++k)
                say(d, " ");
            if (last)
                say(d, "\n");
            column *= !last;
        } else {
            entry_line(d, m, name);
        }
    }
    free_matches(list);
    if (column)
        say(d, "\n");
    d.listed += listed;
    d.files += files;
    d.bytes += bytes;
    if (!(d.flags & bare) && listed)
        say(d, d.flags & sub ? "%'10lu file(s) %'14lu bytes\n\n" : "%'10lu file(s) %'14lu bytes\n",
            files, bytes);
}

// d.path's listing, and with /S then each subdirectory's in name order (not
// through a symbolic link, which could lead back up). The frame here is
// small: a tree of many levels costs little stack.
void walk(Dir& d) {
    list_one(d);
    if (!(d.flags & sub))
        return;
    Match* list = entries(d, rt::all_files, false);
    const size_t path_len = strlen(d.path);
    for (const Match* m = list; m && !command_interrupted(); m = m->next) {
        const size_t end = path_len + strlen(m->name);
        if ((m->attr & (rt::attr_directory | rt::attr_link)) != rt::attr_directory ||
            end + 2 > sizeof d.path)
            continue;
        memcpy(d.path + path_len, m->name, end - path_len);
        memcpy(d.path + end, "/", 2);
        walk(d);
        d.path[path_len] = 0;
    }
    free_matches(list);
}

void list_name(Dir& d, const char* word) {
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
        say(d, label[0] ? " Volume in drive %c is %s\n" : " Volume in drive %c has no label\n",
            to_upper(full[0]), label);
    d.volume_shown = true;
    d.listed = d.files = d.bytes = 0;
    d.failed = false;
    walk(d);
    if (!d.listed && !d.failed)
        file_fail(d.batch, "File not found");
    else if (!(d.flags & bare)) {
        if (d.flags & sub)
            say(d, "Total files listed:\n%'10lu file(s) %'14lu bytes\n", d.files, d.bytes);
        say(d, "%'10lu dir(s) %'15lu bytes free\n", d.listed - d.files,
            named ? rt::free_space(full) : 0);
    }
}

} // namespace

// dir [NAME...] [/W] [/B] [/S] [/P] [/A[[:]attrs]] [/O[[:]order]] [/L]
// The switches of DIRCMD come first; "/-X" turns X off.
void dir_func(BATCH_FILE* batch) {
    CommandWatch watch;
    last_status = 0;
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
    if (!names)
        list_name(d, "");
    for (const char* at = batch->parameters; next_word(at, word) && !command_interrupted();)
        if (!take(d, word))
            list_name(d, word);
}
