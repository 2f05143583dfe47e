// The pause command.
#include "corvel.h"

void pause_func(BATCH_FILE*) {}
