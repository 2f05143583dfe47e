// MEMFREE.COM LOG LABEL: appends one line to the file LOG:
//   LABEL conv=N xms=N ticks=N
// conv: the bytes of the largest free block of conventional memory (DOS
// function 48h with BX=FFFFh; crt0 has already given back all but what this
// program keeps), which is what the next program started would get;
// xms: the kilobytes of free extended memory (XMS function 08h), -1 without an
// XMS driver; ticks: the BIOS tick count (0040:006Ch, 18.2 a second).
// Without a tail it does nothing: the cheapest program there is to start.
#include "dostest.h"

using namespace dostest;

namespace {
Text<96> line;

// Free XMS in KiB, or -1.
long xms_free() {
    const uint32_t entry = xms_entry();
    if (!entry)
        return -1;
    uint16_t dx = 0;
    xms_call(entry, 0x0800, dx);
    return dx;
}
} // namespace

extern "C" void dos_start() {
    char words[2][80];
    if (tail_words(words) >= 2) {
        Regs r{};
        r.ax = 0x4800;
        r.bx = 0xffff;
        int21(r);
        const long conv = long(r.bx) * 16;
        const long ticks = long(far_peekw(0x40, 0x6c)) | long(far_peekw(0x40, 0x6e)) << 16;
        line.put(words[1]);
        line.put(" conv=");
        line.put_num(conv);
        line.put(" xms=");
        line.put_num(xms_free());
        line.put(" ticks=");
        line.put_num(ticks);
        line.put("\r\n");
        Regs o{};
        o.ax = 0x3d01; // open for writing
        o.dx = near(words[0]);
        int21(o);
        if (o.carry) {
            o = Regs{};
            o.ax = 0x3c00;
            o.dx = near(words[0]);
            int21(o);
        }
        if (!o.carry) {
            const int h = o.ax;
            dos_seek(h, 0, 2);
            dos_write(h, line.text, unsigned(line.used));
            dos_close(h);
        }
    }
    exit_with(0);
}
