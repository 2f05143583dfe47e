// The small helpers the DOS test programs (tests/dos/*.cpp) have in common:
// a buffer for the text a program reports, hex digits, the first words of
// the command tail, the XMS driver, and the end of the program. All inline:
// a program gets only what it uses.
#pragma once

#include "dosapi.h"

namespace dostest {

using namespace rt_dos;

// Text gathered to be written at once. A global one starts empty (no
// constructor: these programs run none); what does not fit is dropped.
template <int N> struct Text {
    char text[N];
    int used;

    void put(const char* s, int n) {
        for (int i = 0; i < n && used < N; ++i)
            text[used++] = s[i];
    }
    void put(const char* s) { put(s, int(strlen(s))); }
    void put_num(long v) {
        char d[12];
        int k = 0;
        const bool neg = v < 0;
        unsigned long u = neg ? 0ul - (unsigned long)v : (unsigned long)v;
        do {
            d[k++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (neg)
            put("-");
        while (k) {
            --k;
            put(&d[k], 1);
        }
    }
};

inline int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The first two blank-separated words of the command tail, each closed by a
// NUL (79 characters kept of each); returns how many words there are.
inline int tail_words(char (&words)[2][80]) {
    const uint8_t* t = psp() + 0x80;
    int n[2] = {0, 0};
    int w = -1;
    for (int i = 1; i <= t[0] && t[i] != '\r'; ++i) {
        if (t[i] == ' ')
            continue;
        if (i == 1 || t[i - 1] == ' ')
            ++w;
        if (w >= 0 && w < 2 && n[w] < 79)
            words[w][n[w]++] = char(t[i]);
    }
    words[0][n[0]] = 0;
    words[1][n[1]] = 0;
    return w + 1;
}

// The far entry point of the XMS driver (INT 2Fh, 4300h and 4310h); 0
// without one.
inline uint32_t xms_entry() {
    uint16_t ax = 0x4300;
    asm volatile("int $0x2f" : "+a"(ax) : : "cc", "memory");
    if ((ax & 0xff) != 0x80)
        return 0;
    uint16_t off, seg;
    ax = 0x4310;
    asm volatile("pushw %%es\n\tint $0x2f\n\tmovw %%es, %1\n\tpopw %%es"
                 : "+a"(ax), "=r"(seg), "=b"(off)
                 :
                 : "cc", "memory");
    return uint32_t(seg) << 16 | off;
}

// Calls the XMS driver with AX and DX; returns AX, DX is left in dx.
inline uint16_t xms_call(uint32_t entry, uint16_t ax, uint16_t& dx) {
    asm volatile("lcallw *%2" : "+a"(ax), "+d"(dx) : "m"(entry) : "ebx", "cc", "memory");
    return ax;
}

// Ends the program with the status (DOS function 4Ch).
[[noreturn]] inline void exit_with(int status) {
    Regs e{};
    e.ax = uint16_t(0x4c00 | (status & 0xff));
    int21(e);
    for (;;) {
    }
}

} // namespace dostest
