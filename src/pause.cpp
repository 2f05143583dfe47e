// The pause command.
#include "corvel.h"

// One key code is read and dropped: of an extended key only the lead-in 0 is
// taken, and its scan code is the next key the editor sees.
void pause_func(BATCH_FILE* batch) {
    rt::fprintf(batch->output, "%s", corvel_messages[msg_PAUSE]);
    rt::fflush(batch->output);
    rt::getch();
}
