// The path command.
#include "corvel.h"

// path        show PATH ("PATH=value"), or "No Path" when it is unset or empty
// path ;      empty it
// path TEXT   set it to TEXT, as set PATH=TEXT does
void path_func(BATCH_FILE* batch) {
    const char* text = batch->parameters;
    if (*text) {
        set_variable(batch->output, "PATH", text[0] == ';' && !text[1] ? "" : text);
        return;
    }
    const char* value = rt::getenv("PATH");
    rt::fprintf(batch->output, value && *value ? "PATH=%s\n" : "No Path\n", value);
}
