// TSR.COM [XMS]: ends and stays resident (DOS function 31h), keeping 1 KiB
// (its PSP and the start of its code) and its environment block, right where
// DOS loaded it: the memory above the program that started it stays taken.
// It hooks no interrupt, so nothing ever runs its code again. With the word
// XMS in its tail it first takes all free extended memory, which then stays
// taken too.
#include "dosapi.h"

using namespace rt_dos;

namespace {
// Takes every free XMS block there is.
void take_xms() {
    uint16_t ax = 0x4300;
    asm volatile("int $0x2f" : "+a"(ax) : : "cc", "memory");
    if ((ax & 0xff) != 0x80)
        return;
    uint16_t off, seg;
    ax = 0x4310;
    asm volatile("pushw %%es\n\tint $0x2f\n\tmovw %%es, %1\n\tpopw %%es"
                 : "+a"(ax), "=r"(seg), "=b"(off)
                 :
                 : "cc", "memory");
    uint32_t entry = uint32_t(seg) << 16 | off;
    for (int i = 0; i < 64; ++i) {
        uint16_t dx = 0;
        ax = 0x0800; // the largest free block, in KiB
        asm volatile("lcallw *%2" : "+a"(ax), "+d"(dx) : "m"(entry) : "ebx", "cc", "memory");
        if (ax == 0)
            return;
        dx = ax;
        ax = 0x0900;
        asm volatile("lcallw *%2" : "+a"(ax), "+d"(dx) : "m"(entry) : "ebx", "cc", "memory");
        if (ax != 1)
            return;
    }
}
} // namespace

extern "C" void dos_start() {
    const uint8_t* t = psp() + 0x80;
    for (int i = 1; i + 2 <= t[0]; ++i)
        if (t[i] == 'X' && t[i + 1] == 'M' && t[i + 2] == 'S')
            take_xms();
    Regs r{};
    r.ax = 0x3100;
    r.dx = 0x40; // paragraphs
    int21(r);
    for (;;) {
    }
}
