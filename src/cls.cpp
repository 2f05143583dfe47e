// The cls command.
#include "corvel.h"

// The screen cleared, the cursor top left (to a file or pipe, a form feed).
void cls_func(BATCH_FILE*) {
    rt::clrscr();
}
