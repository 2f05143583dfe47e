// VECDUMP.COM FILE: writes the interrupt vector table (the 256 far pointers
// at 0000:0000, 1024 bytes) to FILE, which it creates.
#include "dostest.h"

using namespace dostest;

extern "C" void dos_start() {
    const uint8_t* t = psp() + 0x80;
    char name[80];
    int n = 0;
    for (int i = 1; i <= t[0] && t[i] != '\r'; ++i)
        if (t[i] != ' ' && n < int(sizeof name) - 1)
            name[n++] = char(t[i]);
    name[n] = 0;
    static uint8_t table[1024];
    far_read(table, 0, 0, sizeof table);
    Regs r{};
    r.ax = 0x3c00;
    r.dx = near(name);
    int21(r);
    int status = 1;
    if (n && !r.carry) {
        const int h = r.ax;
        if (dos_write(h, table, sizeof table) == int(sizeof table))
            status = 0;
        dos_close(h);
    }
    exit_with(status);
}
