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
        refuse(batch, corvel_messages[msg_LINE_TOO_LONG]);
    } else {
        set_variable(batch->output, "PROMPT", text);
    }
}
