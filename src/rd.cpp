// The rd (rmdir) command.
#include "corvel.h"

// rd DIR      removes the one directory DIR, which must be empty
void rd_func(BATCH_FILE* batch) {
    name_command(batch, rt::remove_dir, "Invalid path, not directory, or directory not empty");
}
