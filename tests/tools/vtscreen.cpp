// vtscreen [COLS ROWS]: draws the bytes read on standard input on a VT100
// terminal of COLS by ROWS cells (80 by 25 when not given) and writes what it
// shows: each row's text with trailing blanks cut, then "#cursor ROW COL"
// (counted from 1). Line feeds are taken as a terminal's output processing
// takes them (CR LF). The terminal decodes UTF-8; a cell whose character is
// not in Latin-1 (an invalid byte, for one) is written as "?", every other as
// its Latin-1 byte.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vterm.h>

int main(int argc, char** argv) {
    int cols = 80, rows = 25;
    if (argc == 3) {
        cols = std::atoi(argv[1]);
        rows = std::atoi(argv[2]);
    }
    if ((argc != 1 && argc != 3) || cols < 1 || rows < 1) {
        std::fprintf(stderr, "usage: vtscreen [COLS ROWS]\n");
        return 2;
    }
    VTerm* vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);

    std::string in;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
        for (size_t i = 0; i < n; ++i) {
            if (buf[i] == '\n')
                in += '\r';
            in += buf[i];
        }
    }
    vterm_input_write(vt, in.data(), in.size());

    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < cols; ++c) {
            VTermScreenCell cell;
            const VTermPos pos = {r, c};
            char ch = ' ';
            if (vterm_screen_get_cell(screen, pos, &cell) && cell.chars[0]) {
                const uint32_t u = cell.chars[0];
                ch = u < 256 ? char(u) : '?';
            }
            if (cell.width > 1)
                ++c;
            line += ch;
        }
        const size_t end = line.find_last_not_of(' ');
        line.erase(end == std::string::npos ? 0 : end + 1);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    std::printf("#cursor %d %d\n", cursor.row + 1, cursor.col + 1);
    vterm_free(vt);
    return 0;
}
