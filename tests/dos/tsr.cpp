// TSR.COM [XMS]: ends and stays resident (DOS function 31h), keeping 1 KiB
// (its PSP and the start of its code) and its environment block, right where
// DOS loaded it: the memory above the program that started it stays taken.
// It hooks no interrupt, so nothing ever runs its code again. With the word
// XMS in its tail it first takes all free extended memory, which then stays
// taken too.
#include "dostest.h"

using namespace dostest;

namespace {
// Takes every free XMS block there is.
void take_xms() {
    const uint32_t entry = xms_entry();
    if (!entry)
        return;
    for (int i = 0; i < 64; ++i) {
        uint16_t dx = 0;
        const uint16_t kib = xms_call(entry, 0x0800, dx); // the largest free block
        if (kib == 0)
            return;
        dx = kib;
        if (xms_call(entry, 0x0900, dx) != 1)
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
