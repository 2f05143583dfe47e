// The echo command.
#include "corvel.h"

namespace {
char tmp[line_size]; // the parameter text, lower-cased for the keyword test
}

// echo            show the state
// echo on|off     switch it (confirmed unless the line began with "@")
// echo TEXT       write the text as it stands
void echo_func(BATCH_FILE* batch) {
    copy_str(tmp, batch->parameters);
    str_lower(tmp);
    rt::Stream* out = batch->output;
    if (!batch->parameters[0]) {
        rt::fprintf(out, corvel_messages[msg_ECHO], batch->flags.echo ? "ON" : "OFF");
        return;
    }
    if (strcmp(tmp, "on") == 0 || strcmp(tmp, "off") == 0) {
        const bool on = tmp[1] == 'n';
        batch->flags.echo = on;
        if (!batch->flags.local_echo)
            rt::fprintf(out, corvel_messages[msg_ECHO2], on ? "ON" : "OFF");
        return;
    }
    rt::fputs(batch->parameters, out);
    rt::fputs("\n", out);
}
