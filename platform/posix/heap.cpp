// The heap: the C library's, with a fault hook for the tests.
#include <stdlib.h>

#include "common/faults.h"
#include "posix.h"
#include "rt.h"

namespace {
rt_common::AllocFaults faults;
} // namespace

namespace rt_posix {

void fail_allocations(long n, bool persist) {
    faults.arm(n, persist);
}

long allocations() {
    return faults.made;
}

} // namespace rt_posix

namespace rt {

void* malloc(size_t size) {
    if (faults.next_fails())
        return nullptr;
    return ::malloc(size ? size : 1);
}
void free(void* p) {
    ::free(p);
}

} // namespace rt
