// What the file commands (dir, type, copy, del, ren, md, rd) share: their
// words and switches, the entries a name stands for and the pass over them,
// the names they make, the questions they ask and the way they report.
#include "corvel.h"

// ---- Words and switches ------------------------------------------------------------

bool next_word(const char*& at, char* word, bool plus) {
    const Word w = first_word(at, plus ? WordEnd::plus : WordEnd::blank);
    at = w.end + (w.start == w.end && *w.start == '+'); // a '+' is a word of its own
    copy_chars(word, line_size, w.start, size_t(at - w.start));
    return at != w.start;
}

bool need_word(BATCH_FILE* batch, const char*& at, char* word) {
    if (next_word(at, word))
        return true;
    file_fail(batch, "Required parameter missing");
    return false;
}

char switch_letter(const char* word, const char* letters, const char*& rest) {
    const char* p = word + 1 + (word[1] == '-');
    const char c = to_upper(*p);
    if (word[0] != '/' || !c || !strchr(letters, c))
        return 0;
    rest = p + 1 + (p[1] == ':');
    return c;
}

// ---- Reports and questions ---------------------------------------------------------

void file_say(BATCH_FILE* batch, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    rt::vfprintf(batch->output, format, ap, true);
    va_end(ap);
}

void file_fail(BATCH_FILE* batch, const char* text, const char* name) {
    if (!rt::lookup_refused(name ? name : batch->command))
        file_say(batch, name ? "%s - %s\n" : "%s\n", text, name);
    last_status = 1;
}

char ask_key(BATCH_FILE* batch, const char* question, const char* name, const char* answers) {
    for (;;) {
        file_say(batch, question, name);
        int key = rt::getch();
        if (key == 0)
            key = rt::getch() & 0; // an extended key, taken whole: no answer
        const char c = to_lower(char(key));
        const bool known = c && strchr(answers, c);
        rt::fprintf(batch->output, "%c\n", known ? key : ' ');
        if (known)
            return c;
    }
}

bool ask_line(BATCH_FILE* batch, const char* question) {
    for (;;) {
        rt::fputs(question, batch->output);
        command_prompt(question);
        char answer[line_size];
        const char* p = get_command_line(answer, edit_len);
        while (is_blank(*p))
            ++p;
        const char c = to_lower(*p);
        if (c == 'y' || c == 'n')
            return c == 'y';
    }
}

// ---- Names -----------------------------------------------------------------------------

size_t dir_length(const char* path) {
    const rt::NameParts parts = rt::split_name(path, rt::SplitRule::runtime);
    return parts.drive.n + parts.dir.n;
}

bool join(char* out, const char* path, size_t dir_len, const char* name) {
    const size_t n = strlen(name);
    if (dir_len + n >= size_t(rt::path_size))
        return false;
    memmove(out, path, dir_len);
    memcpy(out + dir_len, name, n + 1);
    return true;
}

bool whole_directory(char* pattern, const char* name) {
    copy_str(pattern, rt::path_size, name);
    size_t n = strlen(pattern);
    const char last = n ? pattern[n - 1] : '/';
    if (last != '/' && last != '\\' && last != ':') {
        const int attr = rt::attributes(name);
        if (attr < 0 || !(attr & rt::attr_directory) || n + 2 > size_t(rt::path_size))
            return false;
        memcpy(pattern + n++, "/", 2);
    }
    return join(pattern, pattern, n, rt::all_files);
}

bool has_wildcards(const char* name) {
    return strpbrk(name, "*?") != nullptr;
}

namespace {
// Where the extension of name begins, its dot included (its end without).
const char* extension(const char* name) {
    return rt::split_name(name, rt::SplitRule::runtime).ext.at;
}
} // namespace

bool rename_pattern(const char* name, const char* pattern, char* out, int size) {
    const char* end = name + strlen(name);
    const char* dot = extension(name);
    const char* pattern_dot = extension(pattern);
    const bool parts = *pattern_dot; // else the whole name is one part
    const char* s = name;
    const char* limit = parts ? dot : end; // of the part s is in
    int o = 0;
    for (const char* p = pattern; *p; ++p) {
        const char* from = p;
        size_t take = 1;
        if (parts && p == pattern_dot) {
            s = *dot ? dot + 1 : end; // the extension's part
            limit = end;
        } else if (*p == '?' || *p == '*') {
            from = s;
            take = s == limit ? 0 : *p == '*' ? size_t(limit - s) : 1;
        }
        if (o + int(take) >= size)
            return false;
        memcpy(out + o, from, take);
        o += int(take);
        if (*p == '*')
            s = limit;
        else if (s < limit && p != pattern_dot)
            ++s;
    }
    if (parts && out[o - 1] == '.')
        --o; // no extension: no dot
    out[o] = 0;
    return o > 0;
}

// ---- The entries a pattern names --------------------------------------------------------

bool is_dot_name(const char* name) {
    return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]));
}

namespace {

// Case-blind, then by the bytes.
int name_order(const char* a, const char* b) {
    const char* x = a;
    const char* y = b;
    for (; *x && to_lower(*x) == to_lower(*y); ++x, ++y) {
    }
    const int d = int((unsigned char)to_lower(*x)) - int((unsigned char)to_lower(*y));
    return d || rt::entry_size <= 13 ? d : strcmp(a, b); // DOS's names differ case-blind
}

// The value of a numeric key: size, date, or 0 for a directory (which comes
// first).
unsigned long key(const Match* m, char k) {
    return k == 'S' ? m->size : k == 'D' ? m->stamp : !(m->attr & rt::attr_directory);
}

int compare(const Match* a, const Match* b, const char* keys) {
    int d = int(is_dot_name(b->name)) - int(is_dot_name(a->name));
    for (const char* k = keys; !d && *k; ++k) {
        const bool reverse = *k == '-';
        k += reverse;
        if (*k == 'N' || *k == 'E') {
            const bool ext = *k == 'E';
            d = name_order(a->name + ext * a->ext, b->name + ext * b->ext);
        } else {
            const unsigned long x = key(a, *k), y = key(b, *k);
            d = x < y ? -1 : x > y;
        }
        if (reverse)
            d = -d;
    }
    return d ? d : name_order(a->name, b->name);
}
} // namespace

// A merge sort: the halves sorted, then merged.
Match* sort_matches(Match* list, const char* keys) {
    if (!list || !list->next)
        return list;
    Match* slow = list;
    for (Match* fast = list->next; fast->next && fast->next->next; fast = fast->next->next)
        slow = slow->next;
    Match* a = slow->next;
    slow->next = nullptr;
    a = sort_matches(a, keys);
    Match* b = sort_matches(list, keys);
    Match* head;
    Match** tail = &head;
    while (a && b) {
        Match*& first = compare(a, b, keys) < 0 ? a : b;
        *tail = first;
        tail = &first->next;
        first = first->next;
    }
    *tail = a ? a : b;
    return head;
}

void free_matches(Match* list) {
    while (list) {
        Match* next = list->next;
        rt::free(list);
        list = next;
    }
}

Match* to_match(Match* m, const rt::FileInfo& info) {
    m->next = nullptr;
    m->size = info.size;
    m->stamp = info.stamp;
    m->attr = info.attr;
    memcpy(m->name, info.name, strlen(info.name) + 1);
    const char* ext = extension(m->name);
    m->ext = uint8_t(ext - m->name + (*ext == '.'));
    return m;
}

Match* find_matches(const char* pattern, unsigned attr, bool dots, bool& ok) {
    Match* list = nullptr;
    ok = true;
    rt::FileInfo info;
    for (bool more = rt::find_first(pattern, attr, &info); more; more = rt::find_next(&info)) {
        const size_t n = strlen(info.name);
        Match* m = nullptr;
        if (!dots && is_dot_name(info.name))
            continue;
        if (!(m = static_cast<Match*>(rt::malloc(sizeof(Match) + n)))) {
            rt::find_end();
            free_matches(list);
            ok = false;
            return nullptr;
        }
        to_match(m, info)->next = list;
        list = m;
    }
    return sort_matches(list, "");
}

void for_each_file(BATCH_FILE* batch, const char* pattern, unsigned attr, const char* name,
                   EachFile each, void* ctx) {
    bool ok;
    Match* list = find_matches(pattern, attr, false, ok);
    if (!list)
        file_fail(batch, ok ? "File not found" : "Insufficient memory", ok ? name : nullptr);
    const size_t dir_len = dir_length(pattern);
    for (Match* m = list; m && !command_interrupted(); m = m->next) {
        char path[rt::path_size];
        if (join(path, pattern, dir_len, m->name))
            each(batch, path, path + dir_len, list->next != nullptr, ctx);
    }
    free_matches(list);
}

void name_command(BATCH_FILE* batch, int (*op)(const char*), const char* failure) {
    CommandWatch watch(batch);
    const char* at = batch->parameters;
    char name[line_size];
    if (need_word(batch, at, name) && op(name) != 0)
        file_fail(batch, failure, name);
}
