// The echo command.
#include "corvel.h"

namespace {
char tmp[line_size]; // the parameter text, lower-cased for the keyword test
}

// echo            show the state
// echo on|off     switch it (confirmed unless the line began with "@")
// echo TEXT       write the text as it stands
// echo.TEXT       (also echo: and echo/; the split gives the command "echo.")
//                 write all after the character: for none an empty line
void echo_func(BATCH_FILE* batch) {
    rt::Stream* out = batch->output;
    if (!batch->command[4]) {
        copy_str(tmp, batch->parameters);
        str_lower(tmp);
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
    }
    rt::fputs(batch->parameters, out);
    rt::fputs("\n", out);
}
