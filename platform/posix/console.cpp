// The POSIX console: key input and the cursor.
#include <errno.h>
#include <unistd.h>

#include "posix.h"
#include "rt.h"
#include "vscreen.h"

namespace {
rt_common::VScreen screen;
bool out_tty = false;

void write_all(const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(1, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}
} // namespace

namespace rt_posix {

void console_init() { out_tty = ::isatty(1); }

bool stdout_is_terminal() { return out_tty; }

void console_write(const char* p, size_t n) {
    rt_common::vscreen_feed(screen, p, n);
    write_all(p, n);
}

void console_restore() {}

} // namespace rt_posix

namespace rt {

int getch() {
    rt_posix::flush_stdout();
    unsigned char c;
    for (;;) {
        const ssize_t r = ::read(0, &c, 1);
        if (r == 1)
            return c;
        if (r < 0 && errno == EINTR)
            continue;
        rt_posix::terminate(0);
    }
}

int wherex() { return screen.x; }
int wherey() { return screen.y; }
int screen_cols() { return screen.cols; }

// Relative moves only: a started program's output never passes through here,
// but each prompt starts at column 1 after our own "\n".
void gotoxy(int x, int y) {
    char seq[32];
    int n = 0;
    auto put_num = [&](int v) {
        char d[12];
        int k = 0;
        do {
            d[k++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (k)
            seq[n++] = d[--k];
    };
    auto csi = [&](int count, char final) {
        seq[n++] = 27;
        seq[n++] = '[';
        put_num(count);
        seq[n++] = final;
    };
    if (y < screen.y)
        csi(screen.y - y, 'A');
    else if (y > screen.y)
        csi(y - screen.y, 'B');
    if (x > screen.x)
        csi(x - screen.x, 'C');
    else if (x < screen.x)
        csi(screen.x - x, 'D');
    rt_posix::flush_stdout();
    write_all(seq, size_t(n));
    screen.x = x;
    screen.y = y;
}

void _setcursortype(int type) {
    rt_posix::flush_stdout();
    write_all(type == solid_cursor ? "\033[1 q" : "\033[3 q", 5);
}

} // namespace rt
