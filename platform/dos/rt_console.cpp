// The DOS console: keys and the cursor.
//
// Keys come from the BIOS (INT 16h) when standard input is the console device,
// else from standard input one byte per key (DOS function 3Fh); the end of
// that input ends the interpreter with status 0.
//
// When standard output is the console device, the cursor is the BIOS cursor
// (DOS output moves it, INT 10h reads and sets it). When it is redirected, a
// virtual 80 by 25 screen follows the bytes written, and cursor moves are
// written as the relative ANSI sequences a terminal understands, so that the
// file shows what the screen would have:
//   ESC [ n A / B / C / D   cursor up, down, right, left by n
//   CR                      to column 1
//   ESC [ n SP q            cursor shape: 1 block, 3 underline
#include "dosapi.h"
#include "rt.h"
#include "vscreen.h"

namespace {

bool out_console = false;
bool in_console = false;
int shape_set = 0; // the cursor shape last chosen on the screen (0: never)

rt_common::VScreen screen;
int pending_scan = -1; // second half of an extended key

void write_raw(const char* p, size_t n) {
    while (n > 0) {
        const int w = rt_dos::dos_write(1, p, unsigned(n));
        if (w <= 0)
            return; // a full disk: the rest is lost, as DOS would have it
        p += w;
        n -= size_t(w);
    }
}

// A character drawn into the last column: the screen has moved on to the next
// row, a terminal showing the file has not. The wrap is made explicit before
// anything that is not drawn.
void settle_wrap() {
    if (!screen.edge)
        return;
    screen.edge = false;
    write_raw("\r\n", 2);
}

uint8_t active_page() {
    return rt_dos::far_peek(0x40, 0x62);
}

void bios_cursor(int& x, int& y) {
    rt_dos::Regs r{};
    r.ax = 0x0300;
    r.bx = uint16_t(active_page() << 8);
    rt_dos::int10(r);
    x = (r.dx & 0xff) + 1;
    y = (r.dx >> 8) + 1;
}

int bios_rows() {
    const int rows = rt_dos::far_peek(0x40, 0x84) + 1;
    return rows >= 25 ? rows : 25;
}

int bios_cols() {
    const int cols = rt_dos::far_peekw(0x40, 0x4a);
    return cols > 0 ? cols : 80;
}

void bios_shape(int type) {
    rt_dos::Regs r{};
    r.ax = 0x0100;
    r.cx = type == rt::solid_cursor ? 0x0007 : 0x0607;
    rt_dos::int10(r);
}

int bios_key() {
    for (;;) {
        rt_dos::Regs r{};
        r.ax = 0x1000; // enhanced keyboard read: F11, F12 and the grey keys too
        rt_dos::int16(r);
        const uint8_t ascii = uint8_t(r.ax);
        const uint8_t scan = uint8_t(r.ax >> 8);
        if (r.ax == 0)
            continue; // Ctrl-Break leaves an empty key
        if (scan != 0 && (ascii == 0 || ascii == 0xe0)) {
            pending_scan = scan;
            return 0;
        }
        return ascii;
    }
}

} // namespace

namespace rt_dos {

void console_init() {
    out_console = is_console_out(1);
    in_console = is_console_in(0);
    if (out_console)
        rt_common::vscreen_resize(screen, bios_cols(), bios_rows());
}

bool stdout_is_console() {
    return out_console;
}

void stdout_write(const char* p, size_t n) {
    if (out_console) {
        write_raw(p, n);
        return;
    }
    char buf[256];
    unsigned len = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (screen.edge && !rt_common::vscreen_draws(c)) {
            if (len + 2 > sizeof buf) {
                write_raw(buf, len);
                len = 0;
            }
            buf[len++] = '\r';
            buf[len++] = '\n';
            screen.edge = false;
        }
        rt_common::vscreen_put(screen, c);
        if (len == sizeof buf) {
            write_raw(buf, len);
            len = 0;
        }
        buf[len++] = p[i];
    }
    write_raw(buf, len);
}

// At the end: the screen's cursor back to its usual shape.
void console_restore() {
    if (shape_set == rt::solid_cursor)
        bios_shape(rt::normal_cursor);
}

} // namespace rt_dos

namespace rt {

int getch() {
    rt_dos::flush_stdout();
    if (pending_scan >= 0) {
        const int scan = pending_scan;
        pending_scan = -1;
        return scan;
    }
    if (!out_console)
        settle_wrap();
    if (in_console)
        return bios_key();
    unsigned char c;
    if (rt_dos::dos_read(0, &c, 1) == 1)
        return c;
    rt_dos::terminate(0); // the keys have run out
}

int wherex() {
    rt_dos::flush_stdout();
    if (!out_console)
        return screen.x;
    int x, y;
    bios_cursor(x, y);
    return x;
}

int wherey() {
    rt_dos::flush_stdout();
    if (!out_console)
        return screen.y;
    int x, y;
    bios_cursor(x, y);
    return y;
}

int screen_cols() {
    return out_console ? bios_cols() : screen.cols;
}

void gotoxy(int x, int y) {
    rt_dos::flush_stdout();
    const int cols = screen_cols();
    const int rows = out_console ? bios_rows() : screen.rows;
    if (x < 1)
        x = 1;
    if (x > cols)
        x = cols;
    if (y < 1)
        y = 1;
    if (y > rows)
        y = rows;
    if (out_console) {
        rt_dos::Regs r{};
        r.ax = 0x0200;
        r.bx = uint16_t(active_page() << 8);
        r.dx = uint16_t(((y - 1) << 8) | (x - 1));
        rt_dos::int10(r);
        return;
    }
    settle_wrap();
    char seq[40];
    int n = 0;
    auto csi = [&](int count, char final) {
        char d[12];
        int k = 0;
        do {
            d[k++] = char('0' + count % 10);
            count /= 10;
        } while (count);
        seq[n++] = 27;
        seq[n++] = '[';
        while (k)
            seq[n++] = d[--k];
        seq[n++] = final;
    };
    if (y < screen.y)
        csi(screen.y - y, 'A');
    else if (y > screen.y)
        csi(y - screen.y, 'B');
    if (x == 1 && screen.x != 1)
        seq[n++] = '\r';
    else if (x > screen.x)
        csi(x - screen.x, 'C');
    else if (x < screen.x)
        csi(screen.x - x, 'D');
    write_raw(seq, size_t(n));
    screen.x = x;
    screen.y = y;
}

void _setcursortype(int type) {
    rt_dos::flush_stdout();
    type = type == solid_cursor ? solid_cursor : normal_cursor;
    if (out_console) {
        bios_shape(type);
        shape_set = type;
        return;
    }
    settle_wrap();
    write_raw(type == solid_cursor ? "\033[1 q" : "\033[3 q", 5);
}

} // namespace rt
