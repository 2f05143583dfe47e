// FILLMEM.COM: takes the largest free block of conventional memory (all that
// a program started by the interpreter can have besides its own few KiB),
// fills every byte of it with 0xCC, gives it back and ends with status 0:
// what a program that uses nearly all memory does to whatever lay there.
#include "dostest.h"

using namespace dostest;

extern "C" void dos_start() {
    Regs r{};
    r.ax = 0x4800;
    r.bx = 0xffff;
    int21(r); // fails, with the size of the largest block in BX
    const uint16_t paras = r.bx;
    r = Regs{};
    r.ax = 0x4800;
    r.bx = paras;
    int21(r);
    if (r.carry)
        exit_with(1);
    const uint16_t block = r.ax;
    // 4 KiB (256 paragraphs) at a time, through ES.
    for (uint32_t done = 0; done < paras;) {
        const uint16_t step = paras - done < 0x100 ? uint16_t(paras - done) : 0x100;
        const uint16_t seg = uint16_t(block + done);
        uint32_t di = 0, n = uint32_t(step) * 16;
        asm volatile("pushw %%es\n\tmovw %w2, %%es\n\trep stosb\n\tpopw %%es"
                     : "+D"(di), "+c"(n)
                     : "r"(seg), "a"(0xcc)
                     : "memory");
        done += step;
    }
    r = Regs{};
    r.ax = 0x4900;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(r.ax)
                 : "r"(block)
                 : "memory", "cc");
    exit_with(0);
}
