// The heap of corvel_small, the interpreter built for the cases that need a
// full heap ("heap: small"): every allocation the interpreter makes passes
// through here (the link wraps rt::malloc and rt::free) and takes its size,
// rounded up to 16 bytes, and 16 bytes more from a budget of 7 KiB, about
// the heap the interpreter has on DOS. An allocation the budget cannot cover
// fails, as on DOS when the heap is full.
#include <stddef.h>

namespace {
constexpr size_t budget = 7 * 1024;
constexpr size_t header = 16; // keeps the size; keeps the alignment too
size_t in_use = 0;

size_t cost(size_t size) {
    return ((size + 15) & ~size_t(15)) + header;
}
} // namespace

extern "C" void* __real__ZN2rt6mallocEm(size_t size);
extern "C" void __real__ZN2rt4freeEPv(void* p);

extern "C" void* __wrap__ZN2rt6mallocEm(size_t size) {
    if (size > budget || cost(size) > budget - in_use)
        return nullptr;
    char* block = static_cast<char*>(__real__ZN2rt6mallocEm(size + header));
    if (!block)
        return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    in_use += cost(size);
    return block + header;
}

extern "C" void __wrap__ZN2rt4freeEPv(void* p) {
    if (!p)
        return;
    char* block = static_cast<char*>(p) - header;
    in_use -= cost(*reinterpret_cast<size_t*>(block));
    __real__ZN2rt4freeEPv(block);
}
