// The ver command.
#include "corvel.h"

// An empty line, then the version as --version shows it.
void ver_func(BATCH_FILE* batch) {
    rt::fprintf(batch->output, version_line, corvel_version);
}
