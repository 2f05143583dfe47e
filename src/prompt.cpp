// The prompt command.
#include "corvel.h"

// prompt        remove PROMPT: the console's prompt is its own ($P$G) again
// prompt TEXT   set PROMPT to TEXT (read_line takes it before each console
//               line): a text longer than a template holds is not taken
void prompt_func(BATCH_FILE* batch) {
    const char* text = batch->parameters;
    if (!*text) {
        rt::unsetenv("PROMPT");
    } else if (strlen(text) >= size_t(prompt_size)) {
        rt::fputs(corvel_messages[msg_LINE_TOO_LONG], batch->output);
        last_status = 1;
    } else {
        set_variable(batch->output, "PROMPT", text);
    }
}
