// SWAPHIT.COM DEL|FLIP DIR: does to every file in the directory DIR what a
// careless program could do to the interpreter's swap file while it runs:
// DEL deletes it, FLIP changes one byte in the middle of it.
#include "dostest.h"

using namespace dostest;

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
    char words[2][80];
    int status = 1;
    if (tail_words(words) == 2) {
        const bool flip = strcmp(words[0], "FLIP") == 0;
        dir_len = int(strlen(words[1]));
        memcpy(name, words[1], size_t(dir_len));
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
    exit_with(status);
}
