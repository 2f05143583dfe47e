// The cd (chdir) command, and the change of drive that a line "d:" makes.
#include "corvel.h"

namespace {
const char invalid_directory[] = "Invalid directory\n";
const char invalid_drive[] = "Invalid drive specification\n";
static_assert(cwd_size <= line_size, "a drive's directory fits where the prompt is built");
} // namespace

void change_drive(BATCH_FILE* batch, char letter) {
    if (rt::set_drive(letter) != 0)
        rt::fputs(invalid_drive, batch->output);
}

// cd          show the working directory, as the prompt's $P shows it
// cd d:       show the directory of drive d (there is no drive on POSIX)
// cd DIR      change to DIR; on DOS "d:\x" changes drive d's directory only
// A name in double quotes ("sub dir") loses them: no directory name holds one.
void cd_func(BATCH_FILE* batch) {
    rt::Stream* out = batch->output;
    char dir[line_size];
    int n = 0;
    for (const char* p = batch->parameters; *p; ++p)
        if (*p != '"')
            dir[n++] = *p;
    dir[n] = 0;
    if (!dir[0] || is_drive_word(dir)) {
        char text[line_size];
        if (!dir[0]) {
            copy_str(text, "$P");
            get_prompt(text);
        } else if (!rt::getdcwd(dir[0], text, cwd_size)) {
            rt::fputs(invalid_drive, out);
            return;
        }
        rt::fputs_name(text, out);
        rt::fputs("\n", out);
        return;
    }
    rt::lookup_refused(nullptr);
    if (rt::chdir(dir) == 0)
        return;
    if (rt::lookup_refused(dir)) // it may be a directory: the line fails
        last_status = 1;
    else
        rt::fputs(invalid_directory, out);
}
