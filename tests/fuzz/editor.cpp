// The line editor fed fuzzed keys, its output drawn on a VT100 terminal of 80
// by 25 cells (libvterm), standard output passing for a terminal. The input:
// a byte for the prompt's length (modulo 80), a byte of flags (bit 0: a UTF-8
// locale; bit 1: the editor owns 1 + the next byte modulo 128 bytes of the
// buffer instead of the 120 of a DOS line, which the screen shows whole, and
// that byte follows), then the keys. Each Enter ends a line and the next
// starts on a fresh screen, the history kept.
//
// Checked at every key the editor reads (so after every key it handled):
// nothing written past the bytes the editor owns of its line_size array
// (guard bytes past them, and on both sides of the array), the bytes after
// the line's terminator all 0 (what the overwrite mode appends over); the
// console's idea of the cursor and the terminal's agree; the cursor stands
// inside the line or just after it (that is the edit position), the cells
// from the line's start show the line, and the cells after it that the line
// has covered are blank again.
//
// Today's editor takes a byte for a cell; the terminal's character set
// decides how many bytes from 128 up take, so those keys are given as the
// byte less 128. After an unknown extended key, which shows its scan code
// where the cursor is (scan code 27 from a pipe even writes an ESC), the
// screen is not checked until the line ends. A control character (a Tab, a
// Bell) takes one cell in the line, as any other.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <vterm.h>

#include "corvel.h"
#include "harness.h"
#include "rtcommon.h"

namespace {

constexpr int cols = 80, rows = 25;
constexpr char guard = char(0x5a);

struct Buffer {
    char before[16];
    char line[line_size];
    char after[16];
};

Buffer buffer;
// What the editor owns of a line when the input does not say: a DOS line,
// which the 80 by 25 screen shows whole after any prompt.
constexpr int screen_line = edit_len < 120 ? edit_len : 120;
int owned = screen_line; // bytes of the array the editor owns
int start = 0;           // the cell of the line's first character (row * cols + col)
int widest = 0;          // the most cells the line has covered
bool screen_ok = true;   // false after an unknown extended key
bool want_scan = false;  // the last key was an extended key's 0
bool utf8 = false;
size_t fed = 0; // bytes of the output given to the terminal
VTerm* vt = nullptr;

// The output written since the last call, with the terminal's output
// processing (LF as CR LF).
void draw() {
    const std::string& out = fuzz::out_text();
    std::string in;
    for (; fed < out.size(); ++fed) {
        if (out[fed] == '\n')
            in += '\r';
        in += out[fed];
    }
    if (!in.empty())
        vterm_input_write(vt, in.data(), in.size());
}

VTermPos cursor() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos;
}

uint32_t cell_at(int index) {
    VTermScreenCell cell;
    const VTermPos pos = {index / cols, index % cols};
    if (!vterm_screen_get_cell(vterm_obtain_screen(vt), pos, &cell) || !cell.chars[0])
        return ' ';
    return cell.chars[0];
}

// The cell a character of the line shows as: the glyph of a control byte is
// "?" outside a UTF-8 locale, and some symbol in one.
bool shows(uint32_t cell, unsigned char c) {
    if (c >= 32 && c < 127)
        return cell == c;
    return utf8 ? cell > 127 : cell == '?';
}

std::string state() {
    const VTermPos p = cursor();
    return "line [" + std::string(buffer.line) + "] cursor " + std::to_string(p.row + 1) + "," +
           std::to_string(p.col + 1) + " start " + std::to_string(start);
}

// screen: the editor is waiting for a key (not after the line has ended).
void check(bool screen = true) {
    for (const char b : buffer.before)
        fuzz::check(b == guard, "written before the line's array");
    for (const char b : buffer.after)
        fuzz::check(b == guard, "written after the line's array");
    for (int i = owned; i < line_size; ++i)
        fuzz::check(buffer.line[i] == guard, "written past the bytes the editor owns");
    const int len = int(strnlen(buffer.line, size_t(owned)));
    fuzz::check(len < owned, "the line fills what the editor owns, without terminator");
    for (int i = len; i < owned; ++i)
        fuzz::check(buffer.line[i] == 0, "a byte after the terminator is not 0",
                    [&] { return state(); });

    draw();
    if (!screen || !screen_ok)
        return;
    const VTermPos p = cursor();
    fuzz::check(p.row + 1 == rt::wherey() && p.col + 1 == rt::wherex(),
                "the console's cursor is not the terminal's", [&] {
                    return state() + " console " + std::to_string(rt::wherey()) + "," +
                           std::to_string(rt::wherex());
                });
    const int at = p.row * cols + p.col - start;
    fuzz::check(at >= 0 && at <= len, "the cursor is outside the line", [&] { return state(); });
    if (len > widest)
        widest = len;
    for (int i = 0; i < len; ++i)
        fuzz::check(shows(cell_at(start + i), static_cast<unsigned char>(buffer.line[i])),
                    "the screen does not show the line",
                    [&] { return state() + " at " + std::to_string(i); });
    for (int i = len; i <= widest && start + i < cols * rows; ++i)
        fuzz::check(cell_at(start + i) == ' ', "the screen shows more than the line",
                    [&] { return state() + " at " + std::to_string(i); });
}

void on_key(int key) {
    check();
    if (want_scan) {
        want_scan = false;
        switch (key) {
        case 61: // F3
        case 71: // Home
        case 72: // Up
        case 75: // Left
        case 77: // Right
        case 79: // End
        case 80: // Down
        case 82: // Insert
        case 83: // Delete
            break;
        default:
            screen_ok = false;
            break;
        }
    } else if (key == 0) {
        want_scan = true;
    }
}

// A blank screen, the cursor home on both, and the prompt. The console goes
// home as begin_run takes it there; the terminal is a new one.
void fresh_line(int prompt) {
    for (int i = 0; i < rows + 1; ++i)
        rt::fputs("\n", rt::std_out());
    rt::gotoxy(1, 1);
    rt_common::flush_stdout();
    fed = fuzz::out_text().size();
    // A new terminal: a reset would leave one inside an unfinished string
    // sequence (ESC ] ...) there.
    if (vt)
        vterm_free(vt);
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
    for (int i = 0; i < prompt; ++i)
        rt::fputs("p", rt::std_out());
    rt_common::flush_stdout();
    draw();
    const VTermPos p = cursor();
    start = p.row * cols + p.col;
    widest = 0;
    screen_ok = true;
    want_scan = false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::on_key = on_key;
    size_t i = 0;
    const int prompt = i < size ? data[i++] % cols : 0;
    const int flags = i < size ? data[i++] : 0;
    owned = screen_line;
    if ((flags & 2) && i < size)
        owned = 1 + data[i++] % 128;
    utf8 = flags & 1;
    std::string keys(reinterpret_cast<const char*>(data + i), size - i);
    for (char& k : keys)
        if (static_cast<unsigned char>(k) >= 128)
            k = char(static_cast<unsigned char>(k) - 128);

    fuzz::Run run;
    run.tty = true;
    run.utf8 = utf8;
    run.keys = keys;
    fuzz::begin_run(run);
    fed = 0;
    memset(&buffer, guard, sizeof buffer);
    auto body = [&] {
        for (;;) {
            fresh_line(prompt);
            get_command_line(buffer.line, owned);
            check(false);
        }
    };
    const fuzz::End end = fuzz::guarded(body);
    check();
    fuzz::end_run(end);
    return 0;
}
