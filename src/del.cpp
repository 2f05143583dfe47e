// The del (erase) command.
#include "corvel.h"

namespace {
void delete_one(BATCH_FILE* batch, const char* path, const char*, bool, void* ctx) {
    if (*static_cast<bool*>(ctx) && ask_key(batch, "%s, Delete (Y/N)?", path, "yn") != 'y')
        return;
    if (rt::delete_file(path) != 0)
        file_fail(batch, "Access denied", path);
}
} // namespace

// del NAME... [/P]   deletes the files that each NAME names (never a
//                    directory). A directory stands for every file in it, and
//                    then, as for *.*, the question comes first; /P asks for
//                    each file.
void del_func(BATCH_FILE* batch) {
    CommandWatch watch(batch);
    char word[line_size];
    const char* rest;
    bool each = false;
    const char* at = batch->parameters;
    if (!need_word(batch, at, word))
        return;
    for (at = batch->parameters; next_word(at, word);)
        each |= switch_letter(word, "P", rest) && !*rest;
    for (at = batch->parameters; next_word(at, word) && !command_interrupted();) {
        char pattern[rt::path_size];
        if (switch_letter(word, "P", rest) && !*rest)
            continue;
        whole_directory(pattern, word);
        const char* name = pattern + dir_length(pattern);
        const bool all = !strcmp(name, "*") || !strcmp(name, "*.*");
        if (all && !each &&
            !ask_line(batch, "All files in directory will be deleted! Are you sure (Y/N)?"))
            continue;
        for_each_file(batch, pattern, 0, nullptr, delete_one, &each);
    }
}
