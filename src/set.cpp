// The set command.
#include "corvel.h"

void set_func(BATCH_FILE*) {}
