// The exit command.
#include "corvel.h"

// Ends the context before its next line. A first word that is a number from 0
// to 255 becomes the status the interpreter ends with, also where exit does
// not end it. A permanent interpreter ends only on "exit /p"; the split has
// already trimmed the blanks around the parameter.
void exit_func(BATCH_FILE* batch) {
    const char* p = batch->parameters;
    int status = 0;
    int digits = 0;
    for (; is_digit(p[digits]) && status <= 255; ++digits)
        status = status * 10 + (p[digits] - '0');
    if (digits && status <= 255 && (!p[digits] || is_blank(p[digits])))
        last_status = status;
    if (batch->flags.can_exit || strcmp(p, "/p") == 0)
        batch->flags.exit = 1;
}
