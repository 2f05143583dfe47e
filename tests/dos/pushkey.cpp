// PUSHKEY.COM WORD...: puts each key, four hex digits of scan code and ASCII
// code (2E03 is Ctrl-C, 0000 what Ctrl-Break leaves), into the BIOS keyboard
// buffer (INT 16h function 05h), as if it had been typed while it runs. Its
// status is the number of keys the buffer refused or words it could not read.
#include "dostest.h"

using namespace dostest;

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
    exit_with(failed);
}
