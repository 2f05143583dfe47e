// The type command.
#include "corvel.h"

namespace {
// The file's bytes up to its first Ctrl-Z (a DOS text file's end), exactly;
// after its name on a line of its own when the command names more files.
void type_file(BATCH_FILE* batch, const char* path, const char*, bool many, void* ctx) {
    const int h = rt::open_source(path);
    if (h < 0) {
        file_fail(batch, "File not found", path);
        return;
    }
    if (many || *static_cast<bool*>(ctx))
        file_say(batch, "%s\n", path);
    char buf[512];
    int n;
    while (!command_interrupted() && (n = rt::read_file(h, buf, sizeof buf)) > 0) {
        const char* eof = static_cast<const char*>(memchr(buf, 26, size_t(n)));
        rt::write_bytes(buf, eof ? size_t(eof - buf) : size_t(n), batch->output);
        if (eof)
            break;
    }
    rt::close_file(h);
}
} // namespace

// type NAME...   each file's bytes, one after the other; a name may hold
//                wildcards.
void type_func(BATCH_FILE* batch) {
    CommandWatch watch(batch);
    char word[line_size];
    const char* at = batch->parameters;
    if (!need_word(batch, at, word))
        return;
    bool several = next_word(at, word);
    at = batch->parameters;
    while (next_word(at, word) && !command_interrupted())
        for_each_file(batch, word, rt::attr_hidden | rt::attr_system, word, type_file, &several);
}
