// The md (mkdir) command.
#include "corvel.h"

// md DIR      makes the one directory DIR; its parent must exist
void md_func(BATCH_FILE* batch) {
    name_command(batch, rt::make_dir, "Unable to create directory");
}
