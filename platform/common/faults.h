// The fault hooks, for the tests; only test builds and unit tests ever arm
// them. The heaps' (AllocFaults): once armed, the n-th allocation fails, and
// with persist every one after it too; each platform's heap asks it before it
// hands out a block. The file writes' (DiskFaults): once armed, the disk is
// full after so many more bytes; the file commands' writes ask it.
#pragma once

#include <stddef.h>

namespace rt_common {

struct AllocFaults {
    long made = 0;        // allocations since it was armed
    long fail_at = 0;     // the one that fails (counted from 1); 0 for none
    bool persist = false; // every one after it fails too

    void arm(long n, bool every_later) {
        made = 0;
        fail_at = n;
        persist = every_later;
    }
    // Counts an allocation; true when it is to fail.
    bool next_fails() {
        ++made;
        return fail_at && (made == fail_at || (persist && made > fail_at));
    }
};

struct DiskFaults {
    long left = -1; // bytes the disk still takes; -1: no limit

    void arm(long bytes) { left = bytes; }
    bool full() const { return left == 0; }
    // Of n bytes to write, how many fit.
    size_t room(size_t n) const { return left < 0 || size_t(left) >= n ? n : size_t(left); }
    void take(size_t n) {
        if (left > 0)
            left -= long(n);
    }
};

} // namespace rt_common
