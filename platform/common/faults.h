// The heaps' fault hook, for the tests: once armed, the n-th allocation fails,
// and with persist every one after it too. Each platform's heap asks it before
// it hands out a block; only test builds and unit tests ever arm it.
#pragma once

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

} // namespace rt_common
