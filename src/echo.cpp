// The echo command.
#include "corvel.h"

// echo            show the state
// echo on|off     switch it (confirmed unless the line began with "@")
// echo TEXT       write the text as it stands
// echo.TEXT       (also echo: and echo/; the split gives the command "echo.")
//                 write all after the character: for none an empty line
void echo_func(BATCH_FILE* batch) {
    rt::Stream* out = batch->output;
    const char* text = batch->parameters;
    if (!batch->command[4]) {
        if (!*text) {
            rt::fprintf(out, corvel_messages[msg_ECHO], batch->flags.echo ? "ON" : "OFF");
            return;
        }
        const bool on = rt::equal_blind(text, "on");
        if (on || rt::equal_blind(text, "off")) {
            batch->flags.echo = on;
            if (!batch->flags.local_echo)
                rt::fprintf(out, corvel_messages[msg_ECHO2], on ? "ON" : "OFF");
            return;
        }
    }
    rt::fputs(text, out);
    rt::fputs("\n", out);
}
