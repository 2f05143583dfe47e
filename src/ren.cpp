// The ren (rename) command.
#include "corvel.h"

namespace {
void rename_one(BATCH_FILE* batch, const char* path, const char* name, bool, void* ctx) {
    char new_name[rt::max_path], new_path[rt::max_path];
    if (!rename_pattern(name, static_cast<const char*>(ctx), new_name, sizeof new_name) ||
        !join(new_path, path, strlen(path) - strlen(name), new_name) ||
        rt::rename_file(path, new_path, false) != 0)
        file_fail(batch, "Duplicate file name or file not found");
}
} // namespace

// ren OLD NEW   renames what OLD names (files and directories; wildcards too)
//               to NEW, a name without a directory, where wildcards take the
//               characters of the old name as DOS's rename has them. An
//               existing name is never replaced.
void ren_func(BATCH_FILE* batch) {
    last_status = 0;
    const char* at = batch->parameters;
    char from[line_size], to[line_size];
    if (!first_word(batch, at, from) || !first_word(batch, at, to))
        return;
    if (dir_length(to) != 0)
        file_fail(batch, "Invalid parameter");
    else
        for_each_file(batch, from, rt::attr_directory, nullptr, rename_one, to);
}
