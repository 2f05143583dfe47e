// The heap: a fixed region between .bss and the stack (its size is set at link
// time), handed out first fit. Each block has a 2-byte header: its size in
// bytes including the header, with bit 0 set while it is in use. Blocks lie
// end to end from the start of the region up to `top`; free neighbours are
// joined while searching. When no block fits, malloc returns null.
#include <stdint.h>

#include "dosapi.h"
#include "rt.h"

extern "C" char __heap_start[], __heap_end[];
extern "C" char __stack_bottom[], __stack_top[];

namespace {
char* top = __heap_start; // end of the last block
char* peak = __heap_start;

constexpr uint16_t used_bit = 1;
inline uint16_t& header(char* b) {
    return *reinterpret_cast<uint16_t*>(b);
}
inline uint16_t size_of(char* b) {
    return header(b) & uint16_t(~used_bit);
}
inline bool in_use(char* b) {
    return header(b) & used_bit;
}
} // namespace

namespace rt {

void* malloc(size_t size) {
    if (size > 0xfff0u)
        return nullptr;
    const uint16_t need = uint16_t((size + 2 + 3) & ~3u); // header, 4-byte steps
    for (char* b = __heap_start; b < top; b += size_of(b)) {
        if (in_use(b))
            continue;
        // Join the free blocks that follow this one.
        char* n = b + size_of(b);
        while (n < top && !in_use(n)) {
            header(b) = uint16_t(size_of(b) + size_of(n));
            n = b + size_of(b);
        }
        if (n == top) { // the last block is free: give it back to the open end
            top = b;
            break;
        }
        if (size_of(b) >= need) {
            if (size_of(b) - need >= 8) {
                header(b + need) = uint16_t(size_of(b) - need);
                header(b) = need;
            }
            header(b) |= used_bit;
            return b + 2;
        }
    }
    if (unsigned(__heap_end - top) < need)
        return nullptr;
    char* b = top;
    header(b) = uint16_t(need | used_bit);
    top += need;
    if (top > peak)
        peak = top;
    return b + 2;
}

void free(void* p) {
    if (!p)
        return;
    char* b = static_cast<char*>(p) - 2;
    header(b) &= uint16_t(~used_bit);
    if (b + size_of(b) == top)
        top = b;
}

} // namespace rt

namespace rt_dos {

unsigned heap_high_water() {
    return unsigned(peak - __heap_start);
}

// crt0 paints the stack with 0xA5; the first byte from the bottom that differs
// is as deep as the stack has been.
unsigned stack_high_water() {
    const char* p = __stack_bottom;
    while (p < __stack_top && static_cast<uint8_t>(*p) == 0xA5)
        ++p;
    return unsigned(__stack_top - p);
}

} // namespace rt_dos
