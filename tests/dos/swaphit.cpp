// SWAPHIT.COM DEL|FLIP DIR: does to every file in the directory DIR what a
// careless program could do to the interpreter's swap file while it runs:
// DEL deletes it, FLIP changes one byte in the middle of it.
#include "dosapi.h"

using namespace rt_dos;

namespace {
char name[128];
int dir_len = 0;

void hit(bool flip) {
    Regs r{};
    if (!flip) {
        r.ax = 0x4100;
        r.dx = near(name);
        int21(r);
        return;
    }
    r.ax = 0x3d02; // read and write
    r.dx = near(name);
    int21(r);
    if (r.carry)
        return;
    const int h = r.ax;
    const long size = dos_seek(h, 0, 2);
    dos_seek(h, size / 2, 0);
    uint8_t b = 0;
    dos_read(h, &b, 1);
    b = uint8_t(b ^ 0x5a);
    dos_seek(h, size / 2, 0);
    dos_write(h, &b, 1);
    dos_close(h);
}
} // namespace

extern "C" void dos_start() {
    const uint8_t* t = psp() + 0x80;
    char words[2][80];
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
    int status = 1;
    if (w == 1) {
        words[0][n[0]] = 0;
        words[1][n[1]] = 0;
        const bool flip = strcmp(words[0], "FLIP") == 0;
        memcpy(name, words[1], size_t(n[1]));
        dir_len = n[1];
        if (dir_len && name[dir_len - 1] != '\\')
            name[dir_len++] = '\\';
        memcpy(name + dir_len, "*.*", 4);
        FindData dta;
        // Each file's name is taken before the next search: a deletion does not
        // disturb a search that starts afresh.
        while (dos_find_first(name, 0, dta) == 0) {
            memcpy(name + dir_len, dta.name, strlen(dta.name) + 1);
            hit(flip);
            status = 0;
            if (flip)
                break;
            memcpy(name + dir_len, "*.*", 4);
        }
    }
    Regs e{};
    e.ax = uint16_t(0x4c00 | status);
    int21(e);
    for (;;) {
    }
}
