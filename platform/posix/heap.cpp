// The heap: the C library's, with a fault hook for the tests.
#include <stdlib.h>

#include "posix.h"
#include "rt.h"

namespace {
long made = 0;        // allocations since fail_allocations was called
long fail_at = 0;     // the one that fails (counted from 1); 0 for none
bool fail_on = false; // every one after it fails too
} // namespace

namespace rt_posix {

void fail_allocations(long n, bool persist) {
    made = 0;
    fail_at = n;
    fail_on = persist;
}

long allocations() {
    return made;
}

} // namespace rt_posix

namespace rt {

void* malloc(size_t size) {
    ++made;
    if (fail_at && (made == fail_at || (fail_on && made > fail_at)))
        return nullptr;
    return ::malloc(size ? size : 1);
}
void free(void* p) {
    ::free(p);
}

} // namespace rt
