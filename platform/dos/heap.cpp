// The heap: a region between .bss and the stack, handed out first fit. Each
// block has a 2-byte header: its size in bytes including the header, with bit
// 0 set while it is in use. Blocks lie end to end from the start of the region
// up to `top`; free neighbours are joined while searching. When no block fits,
// malloc returns null.
//
// The region's size is chosen once, at start (dos_layout, called by crt0
// before anything uses the heap or the stack): the fixed sizes set at link
// time, or, for a program that can swap itself out while it runs others, the
// rest of the segment below a larger stack at its top (com.ld).
#include <stdint.h>

#include "dosapi.h"
#include "common/faults.h"
#include "rt.h"

extern "C" char __heap_start[], __heap_end[], __swap_heap_end[];
extern "C" char __stack_bottom[], __stack_top[], __swap_stack_top[];

// Defined by a program that can swap itself out (proc.cpp); called before the
// static constructors have run. The other programs built on this base lack
// it, and keep the fixed layout.
extern "C" bool dos_swap_possible() __attribute__((weak));

// The lowest byte of the stack (crt0 paints from here).
extern "C" char* dos_stack_bottom;
char* dos_stack_bottom = __stack_bottom;

namespace {
char* top = __heap_start; // end of the last block
char* peak = __heap_start;
char* heap_end = __heap_end;
char* stack_top = __stack_top;
unsigned stack_mark = 0; // the deepest stack seen before the paint was renewed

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

#ifdef CORVEL_DOS_FAULTS
// The fault build's hook (CORVFAIL.COM, for the tests; see dosapi.h).
namespace {
rt_common::AllocFaults faults;

bool fails() {
    return faults.next_fails();
}
} // namespace

namespace rt_dos {
void fail_allocations(long n, bool persist) {
    faults.arm(n, persist);
}
long allocations() {
    return faults.made;
}
} // namespace rt_dos
#else
namespace {
constexpr bool fails() {
    return false;
}
} // namespace
#endif

namespace rt {

void* malloc(size_t size) {
    if (size > 0xfff0u || fails())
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
    if (unsigned(heap_end - top) < need)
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

extern "C" char* dos_layout() {
    const uint16_t block =
        uint16_t(*reinterpret_cast<uint16_t*>(rt_dos::psp() + 2) - rt_dos::own_segment());
    const uintptr_t need = (reinterpret_cast<uintptr_t>(__swap_stack_top) + 15) >> 4;
    if (dos_swap_possible && dos_swap_possible() && block >= need) {
        heap_end = __swap_heap_end;
        dos_stack_bottom = __swap_heap_end;
        stack_top = __swap_stack_top;
    }
    return stack_top;
}

namespace rt_dos {

bool keep_stack_marks = false;

// Free blocks just below `top` (one freed before the last one was) hold
// nothing: the end of the highest block in use. They are given back to the
// open end, as malloc's walk would: what lies above this end is not the
// heap's, so that a swap that saves the heap up to it leaves no block
// header behind for a program to write over.
char* heap_top() {
    char* end = __heap_start;
    for (char* b = __heap_start; b < top; b += size_of(b))
        if (in_use(b))
            end = b + size_of(b);
    top = end;
    return end;
}

char* stack_ceiling() {
    return stack_top;
}

unsigned heap_high_water() {
    return unsigned(peak - __heap_start);
}

// crt0 paints the stack with 0xA5; the first byte from the bottom that differs
// is as deep as the stack has been.
unsigned stack_high_water() {
    const char* p = dos_stack_bottom;
    while (p < stack_top && static_cast<uint8_t>(*p) == 0xA5)
        ++p;
    const unsigned seen = unsigned(stack_top - p);
    return seen > stack_mark ? seen : stack_mark;
}

void keep_stack_mark() {
    stack_mark = stack_high_water();
}

void repaint_stack() {
    uintptr_t sp;
    asm("movl %%esp, %0" : "=r"(sp));
    char* const end = reinterpret_cast<char*>(sp - 64);
    char* p = dos_stack_bottom;
    while (p < end)
        *p++ = char(0xA5);
}

} // namespace rt_dos
