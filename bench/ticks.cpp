// TICKS.COM REPORT PROGRAM [TAIL]: starts PROGRAM (a full name with its
// extension) with the command tail TAIL and this program's environment, waits
// for it, and writes "ELAPSED CODE\r\n" to the new file REPORT: the BIOS timer
// ticks (0040:006Ch, 18.2065 a second) that passed while it ran, and its exit
// code (-1 when it could not be started).
//
// The ticks come from the emulated machine's own timer, so under an emulator
// at fixed cycles they count executed cycles, whatever the host is doing. The
// start waits for a tick to begin, so the only rounding is at the end (under
// one tick).
#include "dosapi.h"

using namespace rt_dos;

namespace {

constexpr uint32_t ticks_per_day = 0x1800b0; // the BIOS counter wraps at midnight

// The 32-bit counter is updated by the timer interrupt between our two word
// reads; read until the low word holds still.
uint32_t ticks() {
    for (;;) {
        const uint16_t lo = far_peekw(0x40, 0x6c);
        const uint16_t hi = far_peekw(0x40, 0x6e);
        if (far_peekw(0x40, 0x6c) == lo)
            return (uint32_t(hi) << 16) | lo;
    }
}

int create(const char* name) {
    Regs r{};
    r.ax = 0x3c00;
    r.dx = near(name);
    int21(r);
    return r.carry ? -1 : r.ax;
}

char line[32];
int used = 0;

void put_num(long v) {
    char d[12];
    int k = 0;
    const bool neg = v < 0;
    unsigned long u = neg ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        d[k++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg)
        line[used++] = '-';
    while (k)
        line[used++] = d[--k];
}

// The next blank-separated word of the tail at *p, copied into out.
void next_word(const char*& p, char* out, int size) {
    while (*p == ' ')
        ++p;
    int n = 0;
    for (; *p && *p != ' '; ++p)
        if (n < size - 1)
            out[n++] = *p;
    out[n] = 0;
}

} // namespace

extern "C" void dos_start() {
    char args[128];
    const uint8_t* t = psp() + 0x80;
    int n = 0;
    for (int i = 1; i <= t[0] && t[i] != '\r' && n < 127; ++i)
        args[n++] = char(t[i]);
    args[n] = 0;
    const char* p = args;
    char report[80], program[80];
    next_word(p, report, sizeof report);
    next_word(p, program, sizeof program);
    while (*p == ' ')
        ++p;

    // The child's tail: [length] " text" CR.
    char tail[130];
    const int tl = int(strlen(p));
    tail[0] = char(tl ? tl + 1 : 0);
    int tp = 1;
    if (tl)
        tail[tp++] = ' ';
    memcpy(tail + tp, p, size_t(tl));
    tail[tp + tl] = '\r';

    struct __attribute__((packed)) {
        uint16_t env;
        uint16_t tail_off, tail_seg;
        uint16_t fcb1_off, fcb1_seg;
        uint16_t fcb2_off, fcb2_seg;
    } block;
    const uint16_t cs = own_segment();
    block.env = 0; // a copy of ours
    block.tail_off = near(tail);
    block.tail_seg = cs;
    block.fcb1_off = 0x5c;
    block.fcb1_seg = cs;
    block.fcb2_off = 0x6c;
    block.fcb2_seg = cs;

    const uint32_t before = ticks();
    uint32_t start;
    while ((start = ticks()) == before) {
    }
    const int rc = dos_exec(program, &block);
    uint32_t end = ticks();
    if (end < start)
        end += ticks_per_day;
    int code = -1;
    if (rc == 0) {
        Regs w{};
        w.ax = 0x4d00;
        int21(w);
        code = w.ax & 0xff;
    }

    put_num(long(end - start));
    line[used++] = ' ';
    put_num(code);
    line[used++] = '\r';
    line[used++] = '\n';
    const int h = create(report);
    if (h >= 0) {
        dos_write(h, line, unsigned(used));
        dos_close(h);
    }
    Regs e{};
    e.ax = 0x4c00;
    int21(e);
    for (;;) {
    }
}
