// The pause command.
#include "corvel.h"

// One key is read and dropped: an extended key whole, lead-in 0 and scan code,
// so that nothing of it reaches the line typed next.
void pause_func(BATCH_FILE* batch) {
    rt::fprintf(batch->output, "%s", corvel_messages[msg_PAUSE]);
    rt::fflush(batch->output);
    if (rt::getch() == 0)
        rt::getch();
}
