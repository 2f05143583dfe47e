// The ren (rename) command.
#include "corvel.h"

namespace {
// path's new name goes where its name stands, in the same directory.
void rename_one(BATCH_FILE* batch, const char* path, const char* name, bool, void* ctx) {
    char to[rt::path_size];
    const size_t dir = size_t(name - path);
    memcpy(to, path, dir);
    if (!rename_pattern(name, static_cast<const char*>(ctx), to + dir, int(sizeof to - dir)) ||
        rt::rename_file(path, to, false) != 0)
        file_fail(batch, "Duplicate file name or file not found");
}
} // namespace

// ren OLD NEW   renames what OLD names (files and directories; wildcards too)
//               to NEW, a name without a directory, where wildcards take the
//               characters of the old name as DOS's rename has them. An
//               existing name is never replaced.
void ren_func(BATCH_FILE* batch) {
    CommandWatch watch(batch);
    const char* at = batch->parameters;
    char from[line_size], to[line_size];
    if (!need_word(batch, at, from) || !need_word(batch, at, to))
        return;
    if (dir_length(to) != 0)
        file_fail(batch, "Invalid parameter");
    else
        for_each_file(batch, from, rt::attr_directory, nullptr, rename_one, to);
}
