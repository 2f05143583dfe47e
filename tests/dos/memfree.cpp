// MEMFREE.COM LOG LABEL: appends one line to the file LOG:
//   LABEL conv=N xms=N ticks=N
// conv: the bytes of the largest free block of conventional memory (DOS
// function 48h with BX=FFFFh; crt0 has already given back all but what this
// program keeps), which is what the next program started would get;
// xms: the kilobytes of free extended memory (XMS function 08h), -1 without an
// XMS driver; ticks: the BIOS tick count (0040:006Ch, 18.2 a second).
// Without a tail it does nothing: the cheapest program there is to start.
#include "dosapi.h"

using namespace rt_dos;

namespace {
char line[96];
int used = 0;

void put(const char* s) {
    while (*s && used < int(sizeof line))
        line[used++] = *s++;
}

void put_num(long v) {
    if (v < 0) {
        put("-");
        v = -v;
    }
    char d[12];
    int k = 0;
    do {
        d[k++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    char s[2] = {0, 0};
    while (k) {
        s[0] = d[--k];
        put(s);
    }
}

// Free XMS in KiB, or -1.
long xms_free() {
    uint16_t ax = 0x4300;
    asm volatile("int $0x2f" : "+a"(ax) : : "cc", "memory");
    if ((ax & 0xff) != 0x80)
        return -1;
    uint16_t off, seg;
    ax = 0x4310;
    asm volatile("pushw %%es\n\tint $0x2f\n\tmovw %%es, %1\n\tpopw %%es"
                 : "+a"(ax), "=r"(seg), "=b"(off)
                 :
                 : "cc", "memory");
    uint32_t entry = uint32_t(seg) << 16 | off;
    uint16_t dx = 0;
    ax = 0x0800;
    asm volatile("lcallw *%2" : "+a"(ax), "+d"(dx) : "m"(entry) : "ebx", "cc", "memory");
    return dx;
}
} // namespace

extern "C" void dos_start() {
    const uint8_t* t = psp() + 0x80;
    char words[2][80];
    int n[2] = {0, 0};
    int w = -1;
    for (int i = 1; i <= t[0] && t[i] != '\r'; ++i) {
        if (t[i] == ' ') {
            continue;
        }
        if (i == 1 || t[i - 1] == ' ')
            ++w;
        if (w >= 0 && w < 2 && n[w] < 79)
            words[w][n[w]++] = char(t[i]);
    }
    if (w >= 1) {
        words[0][n[0]] = 0;
        words[1][n[1]] = 0;
        Regs r{};
        r.ax = 0x4800;
        r.bx = 0xffff;
        int21(r);
        const long conv = long(r.bx) * 16;
        const long ticks = long(far_peekw(0x40, 0x6c)) | long(far_peekw(0x40, 0x6e)) << 16;
        put(words[1]);
        put(" conv=");
        put_num(conv);
        put(" xms=");
        put_num(xms_free());
        put(" ticks=");
        put_num(ticks);
        put("\r\n");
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
            dos_write(h, line, unsigned(used));
            dos_close(h);
        }
    }
    Regs e{};
    e.ax = 0x4c00;
    int21(e);
    for (;;) {
    }
}
