// The exit command.
#include "corvel.h"

// Ends the context before its next line. A permanent interpreter ends only on
// "exit /p"; the split has already trimmed the blanks around the parameter.
void exit_func(BATCH_FILE* batch) {
    if (batch->flags.can_exit || strcmp(batch->parameters, "/p") == 0)
        batch->flags.exit = 1;
}
