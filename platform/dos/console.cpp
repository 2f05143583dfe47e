// The DOS console: keys and the cursor.
//
// Keys come from the BIOS (INT 16h) when standard input is the console device,
// else from standard input one byte per key (DOS function 3Fh); the end of
// that input ends the interpreter with the status it has reached.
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
#include "rtcommon.h"
#include "vscreen.h"

namespace {

bool out_console = false;
bool in_console = false;
int shape_set = 0; // the cursor shape last chosen on the screen (0: never)

rt_common::VScreen screen;
int pending_scan = -1; // second half of an extended key
// While standard output is redirected: the screen followed before.
rt_common::ScreenKeep kept_screen;
// Standard input is redirected: its end gives Ctrl-Z, and does not end the
// interpreter.
bool input_moved = false;

uint8_t active_page() {
    return rt_dos::far_peek(0x40, 0x62);
}

void bios_cursor(int& x, int& y) {
    rt_dos::bios_video(0x0300, uint16_t(active_page() << 8));
    const uint16_t dx = rt_dos::call_regs.dx;
    x = (dx & 0xff) + 1;
    y = (dx >> 8) + 1;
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
    rt_dos::bios_video(0x0100, 0, type == rt::solid_cursor ? 0x0007 : 0x0607);
}

// Byte c as the BIOS draws it, in one cell: at the cursor, in the colour of
// the cell there, the cursor then moved on by one (to the row below, the
// screen scrolled if need be, from the last column).
void bios_glyph(unsigned char c) {
    rt_common::flush_stdout();
    int x, y;
    bios_cursor(x, y);
    const uint16_t page = uint16_t(active_page() << 8);
    const uint16_t attr = rt_dos::bios_video(0x0800, page) >> 8; // AH: the attribute at the cursor
    rt_dos::bios_video(uint16_t(0x0900 | c), uint16_t(page | attr), 1);
    if (x < bios_cols()) {
        rt_dos::bios_video(0x0200, page, 0, uint16_t((y - 1) << 8 | x)); // one on, counted from 0
        return;
    }
    rt_common::stdout_append(nullptr, "\r\n", 2);
    rt_common::flush_stdout();
}

// Watching for Ctrl-C between script lines (rt::watch_interrupt).
bool watching = false;
} // namespace

uint8_t rt_dos::interrupts_seen = 0;

namespace {

// The BIOS keyboard buffer: head and tail offsets in segment 40h, then room
// for 16 keys from offset 1Eh.
constexpr uint16_t bios_data = 0x40;
constexpr uint16_t kb_head = 0x1a, kb_first = 0x1e, kb_end = 0x3e;
struct KeyBuffer {
    uint16_t head, tail;
    uint16_t keys[(kb_end - kb_first) / 2];
};

// A key waits in the BIOS keyboard buffer.
bool key_waiting() {
    uint16_t ends[2]; // head, tail
    rt_dos::far_read(ends, bios_data, kb_head, sizeof ends);
    return ends[0] != ends[1];
}

bool in_buffer(uint16_t at) {
    return at >= kb_first && at < kb_end && !(at & 1);
}

// A Ctrl-C (ASCII 3) or a Ctrl-Break (the empty key the BIOS leaves for it)
// waiting in the keyboard buffer is taken out, with the keys typed before it;
// those after it stay. A buffer that a BIOS keeps elsewhere is not looked at.
bool break_key_waiting() {
    KeyBuffer kb;
    // Mostly no key waits: the head and the tail tell, without the keys.
    rt_dos::far_read(&kb, bios_data, kb_head, 2 * sizeof kb.head);
    if (kb.head == kb.tail)
        return false;
    rt_dos::far_read(&kb, bios_data, kb_head, sizeof kb);
    if (!in_buffer(kb.head) || !in_buffer(kb.tail))
        return false;
    for (uint16_t at = kb.head; at != kb.tail;) {
        const uint16_t key = kb.keys[(at - kb_first) / 2];
        at = uint16_t(at + 2 == kb_end ? kb_first : at + 2);
        if ((key & 0xff) == 3 || key == 0) {
            // One store: the keyboard interrupt never sees half of it.
            asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovw %w0, %%es:0x1a\n\tpopw %%es"
                         :
                         : "r"(at), "r"(bios_data)
                         : "memory");
            return true;
        }
    }
    return false;
}

int bios_key() {
    for (;;) {
        uint16_t ax = 0x1000; // enhanced keyboard read: F11, F12 and the grey keys too
        asm volatile("pushl %%ebp\n\tint $0x16\n\tpopl %%ebp" : "+a"(ax) : : "memory", "cc");
        const uint8_t ascii = uint8_t(ax);
        const uint8_t scan = uint8_t(ax >> 8);
        if (ax == 0)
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
    screen.terminal = false; // it follows a file or a device, never the screen
    if (out_console)
        rt_common::vscreen_resize(screen, bios_cols(), bios_rows());
}

// At the end: the screen's cursor back to its usual shape.
void console_restore() {
    if (shape_set == rt::solid_cursor)
        bios_shape(rt::normal_cursor);
}

} // namespace rt_dos

namespace rt_common {

void console_moved(int handle, bool original) {
    if (handle == 0) {
        in_console = rt_dos::is_console_in(0);
        input_moved = !original;
        return;
    }
    out_console = rt_dos::is_console_out(1);
    vscreen_moved(screen, kept_screen, original);
    screen.terminal = false;
}

// DOS names hold no control characters.
const char* name_glyph(unsigned char, bool) {
    return nullptr;
}

OutMode stdout_mode() {
    return out_console ? OutMode::each_call : OutMode::held;
}

// The screen itself moves the BIOS cursor. A redirected screen is tracked, and
// gets the text exactly as written: a character drawn into the last column has
// moved the cursor on to the next row, where a terminal showing the file has
// not, so the wrap is made explicit (CR LF) only before a cursor move. On the
// screen a control byte of the edited line is drawn by the BIOS (DOS would
// ring the bell or move on to a tab stop).
void console_put(const char* p, size_t n) {
    if (!out_console) {
        vscreen_feed(screen, p, n);
        return;
    }
    if (!edited_text) {
        stdout_append(nullptr, p, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 32)
            bios_glyph(c);
        else
            stdout_append(nullptr, p + i, 1);
    }
}

} // namespace rt_common

namespace rt {

int getch() {
    rt_common::flush_stdout();
    if (pending_scan >= 0) {
        const int scan = pending_scan;
        pending_scan = -1;
        return scan;
    }
    rt_common::vscreen_settle(screen); // nothing pending on the screen itself
    rt_common::flush_stdout();
    if (in_console)
        return bios_key();
    static rt_common::RedirectedKeys keys;
    unsigned char c;
    while (rt_dos::dos_read(0, &c, 1) == 1)
        if (rt_common::keep_redirected_key(keys, c))
            return c;
    if (input_moved)
        return 26;                      // the end of a file that a line gave as input
    rt_dos::terminate(corvel_status()); // the keys have run out
}

// The window scrolled clear in the attribute at the cursor, the cursor home.
void clrscr() {
    if (!out_console) {
        rt::fputs("\f", std_out());
        rt_common::vscreen_home(screen);
        return;
    }
    rt_common::flush_stdout();
    rt_dos::Regs r{};
    r.ax = 0x0800;
    r.bx = uint16_t(active_page() << 8);
    rt_dos::int10(r); // AH: the attribute
    r.bx = r.ax & 0xff00;
    r.ax = 0x0600;
    r.cx = 0;
    r.dx = uint16_t(((bios_rows() - 1) << 8) | (bios_cols() - 1));
    rt_dos::int10(r);
    gotoxy(1, 1);
}

// The BIOS tick counter (18.2 a second) counts the wait, by its changes, so
// that midnight does not matter.
bool key_within(int seconds) {
    if (pending_scan >= 0 || !in_console)
        return true;
    rt_common::flush_stdout();
    int ticks = seconds * 182 / 10;
    for (uint8_t last = rt_dos::far_peek(bios_data, 0x6c); !key_waiting();) {
        const uint8_t now = rt_dos::far_peek(bios_data, 0x6c);
        if (now != last && (last = now, --ticks < 0))
            return false;
    }
    return true;
}

bool keys_typed() {
    return in_console;
}

void watch_interrupt(bool on) {
    watching = on;
    dos_break_flag = 0;
}

// Between script lines: neither DOS nor DOSBox acts on Ctrl-C when nothing
// is read or written through the console, so the keyboard buffer is looked
// at here.
bool interrupted() {
    if (!watching)
        return false;
    const bool hit = dos_break_flag || break_key_waiting();
    dos_break_flag = 0;
    rt_dos::interrupts_seen += hit;
    return hit;
}

int wherex() {
    if (!out_console)
        return screen.x;
    rt_common::flush_stdout();
    int x, y;
    bios_cursor(x, y);
    return x;
}

int wherey() {
    if (!out_console)
        return screen.y;
    rt_common::flush_stdout();
    int x, y;
    bios_cursor(x, y);
    return y;
}

int screen_cols() {
    return out_console ? bios_cols() : screen.cols;
}

void gotoxy(int x, int y) {
    x = rt_common::vscreen_clamp(x, screen_cols());
    y = rt_common::vscreen_clamp(y, out_console ? bios_rows() : screen.rows);
    if (!out_console) {
        rt_common::vscreen_goto(screen, x, y);
        return;
    }
    rt_common::flush_stdout();
    rt_dos::bios_video(0x0200, uint16_t(active_page() << 8), 0, uint16_t(((y - 1) << 8) | (x - 1)));
}

void _setcursortype(int type) {
    type = type == solid_cursor ? solid_cursor : normal_cursor;
    if (out_console) {
        rt_common::flush_stdout();
        bios_shape(type);
        shape_set = type;
        return;
    }
    rt_common::vscreen_shape(screen, type);
}

} // namespace rt
