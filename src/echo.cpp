// The echo command.
#include "corvel.h"

void echo_func(BATCH_FILE*) {}
