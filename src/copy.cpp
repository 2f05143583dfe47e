// The copy command.
//
// What it never does: copy a file onto itself (the files are compared, not
// their names: another case, ".\", a link), or leave a target half written.
// A target that exists is replaced only by a whole new file: the bytes go to
// a file of a name of its own beside it, which is renamed over it at the end;
// a new target is written under its name. Whatever fails on the way (a full
// disk, an error, Ctrl-C), what was written is removed and the message says
// why; an old target is then as it was.
#include "corvel.h"

namespace {

struct Copy {
    bool replace_all; // no question before replacing a target
    bool text;        // /A: each source ends at its Ctrl-Z
    int copied;
    // The target being written:
    const char* target;
    int items;   // how many items name its sources
    bool single; // one file, not joined: it keeps its time
    bool exists;
    bool ok;
    int out; // -1 until the first source opens it
    int files;
    char real[rt::path_size]; // an existing target's name, links followed
    char temp[rt::path_size]; // and the file beside it
    // copy_each's:
    const char* into; // the target: a directory, or a name with wildcards
    bool to_dir;
};

void failed(BATCH_FILE* batch, const char* name) {
    const int e = rt::file_error();
    file_fail(batch,
              command_interrupted()     ? "Copy interrupted"
              : e == rt::file_disk_full ? "Insufficient disk space"
              : e == rt::file_denied    ? "Access denied"
                                        : "Read or write error",
              name);
}

// The first source decides: a copy onto itself is refused, a join onto its
// first source appends to it, an existing target is replaced when the
// question allows (and never a directory or a read-only file).
bool open_target(BATCH_FILE* batch, Copy& c, bool self) {
    const int attr = rt::attributes(c.target);
    c.exists = attr >= 0;
    if (self && c.single) {
        file_fail(batch, "File cannot be copied onto itself");
        return false;
    }
    if (c.exists && (attr & (rt::attr_directory | rt::attr_read_only))) {
        file_fail(batch, "Access denied", c.target);
        return false;
    }
    if (c.exists && !self && !c.replace_all) {
        const char k = ask_key(batch, "Overwrite %s (Yes/No/All)?", c.target, "yna");
        c.replace_all = k == 'a';
        if (k == 'n')
            return false;
    }
    if (!c.exists)
        c.out = rt::create_file(c.target);
    else if (rt::full_name(c.target, c.real, sizeof c.real) &&
             join(c.temp, c.real, dir_length(c.real), ""))
        c.out = rt::create_temp(c.temp, c.temp, sizeof c.temp);
    if (c.out < 0)
        file_fail(batch, "File creation error", c.target);
    return c.out >= 0;
}

// One source's bytes after what the target holds. The first gives the target
// its permission bits (POSIX) and, for a copy, its time of last change.
void add_source(BATCH_FILE* batch, const char* path, const char*, bool many, void* ctx) {
    Copy& c = *static_cast<Copy*>(ctx);
    if (!c.ok)
        return;
    const bool self = rt::same_file(path, c.target);
    if (!c.files) {
        c.single = c.items == 1 && !many;
        c.ok = open_target(batch, c, self);
        if (!c.ok)
            return;
    } else if (self) {
        file_fail(batch, "File cannot be copied onto itself", path);
        return;
    }
    const int in = rt::open_source(path);
    if (in < 0) {
        file_fail(batch, "File not found", path);
        c.ok = false;
        return;
    }
    long n;
    while ((n = rt::copy_data(in, c.out, c.text)) > 0 && !command_interrupted()) {
    }
    const bool first = !c.files++;
    c.ok = n == 0 && (!first || rt::copy_stamp(in, c.out, c.single) == 0);
    rt::close_file(in);
    if (!c.ok)
        failed(batch, c.target);
}

// The files that the count words of list name (each closed by a NUL), one
// after the other, into target. (Out of line: its frame is no part of
// copy_func's while a pattern's files are copied one by one.)
[[gnu::noinline]] void write_target(BATCH_FILE* batch, Copy& c, const char* target,
                                    const char* list, int count) {
    c.target = target;
    c.items = count;
    c.ok = true;
    c.out = -1;
    c.files = 0;
    for (; count-- && c.ok; list += strlen(list) + 1) {
        char pattern[rt::path_size];
        whole_directory(pattern, list);
        for_each_file(batch, pattern, 0, list, add_source, &c);
    }
    if (c.out < 0)
        return;
    const bool closed = rt::close_file(c.out) == 0;
    if (c.ok && closed && (!c.exists || rt::rename_file(c.temp, c.real, true) == 0)) {
        ++c.copied;
        return;
    }
    if (c.ok)
        failed(batch, target); // the close or the rename
    // What was written goes; but not a new file that alone holds what the
    // target held (DOS deletes a target before the rename, which then failed).
    if (!c.exists || rt::attributes(c.real) >= 0)
        rt::delete_file(c.exists ? c.temp : target);
}

// A file of copy_each's source to its own target: in the target directory,
// or named by the target's wildcards (copy *.txt *.bak).
void copy_to_own(BATCH_FILE* batch, const char* path, const char* name, bool, void* ctx) {
    Copy& c = *static_cast<Copy*>(ctx);
    char to[rt::path_size];
    if (c.to_dir)
        whole_directory(to, c.into);
    else
        copy_str(to, c.into);
    const size_t dir = dir_length(to);
    const int room = int(sizeof to - dir);
    if (c.to_dir ? !copy_str(to + dir, room, name)
                 : rename_pattern(name, c.into + dir, to + dir, room))
        write_target(batch, c, to, path, 1);
}

// COPYCMD and the switches: /Y replaces without asking, /-Y asks, also in a
// script (where, by default, nothing is asked); /A and /B.
bool take_switch(Copy& c, const char* word) {
    const char* rest;
    const char s = switch_letter(word, "YAB", rest);
    if (!s || *rest)
        return false;
    if (s == 'Y')
        c.replace_all = word[1] != '-';
    else
        c.text = s == 'A';
    return true;
}

} // namespace

// copy [/Y|/-Y] [/A|/B] SOURCE[+SOURCE...] [TARGET]
// Sources joined by '+' go into the target (without one, into the first
// source: copy a+b appends b to a). A single source, a name or a pattern,
// goes to the target file (all its files joined), or each of its files to
// the target directory (the current one without a target), or to the name
// that a target with wildcards makes of its name.
void copy_func(BATCH_FILE* batch) {
    CommandWatch watch(batch);
    Copy c = {};
    c.replace_all = batch->input != rt::std_in();
    // The sources, which '+' joins, one after the other in words; a word
    // after them is the target, and one more is too many. (The words and
    // their ends fit the line they come from.) First the words of COPYCMD.
    char words[line_size];
    if (const char* v = rt::getenv("COPYCMD"))
        while (next_word(v, words))
            take_switch(c, words);
    const char* at = batch->parameters;
    const char* target = "";
    const char* extra = nullptr;
    int sources = 0;
    bool plus = false;
    for (char *item = words, *at_end = words + line_size;
         item < at_end && next_word(at, item, true);) {
        if (!strcmp(item, "+")) {
            plus = true;
            continue;
        }
        if (take_switch(c, item))
            continue;
        if (!sources || (plus && !*target))
            ++sources;
        else if (!*target)
            target = item;
        else if (!extra)
            extra = item;
        item += strlen(item) + 1;
        plus = false;
    }
    char pattern[rt::path_size];
    if (!sources) {
        file_fail(batch, "Required parameter missing");
        return;
    }
    if (extra) {
        file_fail(batch, "Too many parameters", extra);
    } else if (sources > 1) {
        write_target(batch, c, *target ? target : words, words, sources);
    } else if ((c.to_dir = whole_directory(pattern, target)) || has_wildcards(target)) {
        c.into = target;
        whole_directory(pattern, words);
        for_each_file(batch, pattern, 0, words, copy_to_own, &c);
    } else {
        write_target(batch, c, target, words, 1);
    }
    rt::fprintf(batch->output, "%9d file(s) copied\n", c.copied);
}
