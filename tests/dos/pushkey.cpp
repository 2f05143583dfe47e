// PUSHKEY.COM WORD...: puts each key, four hex digits of scan code and ASCII
// code (2E03 is Ctrl-C, 0000 what Ctrl-Break leaves), into the BIOS keyboard
// buffer (INT 16h function 05h), as if it had been typed while it runs. Its
// status is the number of keys the buffer refused or words it could not read.
#include "dosapi.h"

using namespace rt_dos;

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

extern "C" void dos_start() {
    const uint8_t* t = psp() + 0x80;
    int failed = 0;
    int i = 1;
    const int end = 1 + t[0];
    while (i < end && t[i] != '\r') {
        if (t[i] == ' ') {
            ++i;
            continue;
        }
        unsigned key = 0;
        int digits = 0;
        for (; i < end && t[i] != ' ' && t[i] != '\r'; ++i, ++digits) {
            const int d = hex_digit(char(t[i]));
            if (d < 0)
                digits = 99;
            key = key << 4 | unsigned(d & 15);
        }
        if (digits != 4) {
            ++failed;
            continue;
        }
        Regs k{};
        k.ax = 0x0500;
        k.cx = uint16_t(key);
        int16(k);
        if (k.ax & 0xff) // 1: the buffer is full
            ++failed;
    }
    Regs e{};
    e.ax = uint16_t(0x4c00 | failed);
    int21(e);
    for (;;) {
    }
}
