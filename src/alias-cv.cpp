// The alias table, alias expansion and the alias command.
#include "corvel.h"

// Interim expansion: leading white space removed and the first word
// lower-cased, unless the line begins with "*".
void aliasexpand(char* cmd, int /*maxlen*/) {
    size_t n = 0;
    while (is_space(cmd[n]))
        ++n;
    if (cmd[n] == '*') {
        ++n;
        while (is_space(cmd[n]))
            ++n;
        memmove(cmd, cmd + n, strlen(cmd + n) + 1);
        return;
    }
    memmove(cmd, cmd + n, strlen(cmd + n) + 1);
    for (char* s = cmd; *s && !is_space(*s); ++s)
        *s = to_lower(*s);
}

void alias_func(BATCH_FILE*) {}
