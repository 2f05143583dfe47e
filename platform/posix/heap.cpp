// The heap: the C library's.
#include <stdlib.h>

#include "rt.h"

namespace rt {

void* malloc(size_t size) {
    return ::malloc(size ? size : 1);
}
void free(void* p) {
    ::free(p);
}

} // namespace rt
