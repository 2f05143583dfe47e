// The console line editor and its history.
//
// Each key acts through one small primitive on the editing session, and each
// primitive writes its own screen output right after changing the line, so the
// screen cursor always stands on the cell of the edit position (except after
// an unknown extended key, which only shows its scan code).
#include "corvel.h"

namespace {

// Slot 0 holds the line being typed while older lines are shown; slots 1 to 9
// the lines entered, slot 1 the newest. An empty slot other than 0 stops recall.
char history[history_slots][line_size];
char insert_mode = 1;

constexpr int key_backspace = 8, key_lf = 10, key_cr = 13, key_ctrl_v = 22, key_escape = 27;
constexpr int scan_f3 = 61, scan_home = 71, scan_up = 72, scan_left = 75, scan_right = 77,
              scan_end = 79, scan_down = 80, scan_insert = 82, scan_delete = 83;

struct Edit {
    char* buffer;
    int buffer_len;   // bytes of buffer the editor owns; the line holds one less
    int p;            // edit position, 0 to the line's length
    int curr_history; // slot shown, 0 to 9
};

void flush() {
    rt::fflush(rt::std_out());
}

int length(const Edit& e) {
    return int(strlen(e.buffer));
}

// Rest of the line from the edit position.
const char* tail(const Edit& e) {
    return e.buffer + e.p;
}
int tail_len(const Edit& e) {
    return length(e) - e.p;
}

void zero(Edit& e) {
    memset(e.buffer, 0, size_t(e.buffer_len));
    e.p = 0;
}

// ---- Keys of the first byte ---------------------------------------------------

void backspace(Edit& e) {
    if (e.p == 0)
        return;
    --e.p;
    str_del(e.buffer + e.p, 1);
    cursor_left(1, 0);
    rt::printf("%s ", tail(e));
    flush();
    cursor_left(tail_len(e) + 1, 0);
}

void toggle_insert() {
    insert_mode = !insert_mode;
    rt::_setcursortype(insert_mode ? rt::normal_cursor : rt::solid_cursor);
}

void escape(Edit& e) {
    rt::printf("%s", tail(e));
    cursor_left(length(e), 1);
    flush();
    zero(e);
    e.curr_history = 0;
}

// A line of buffer_len - 1 characters takes no more: a key that would lengthen
// it changes nothing and shows nothing. Overwriting inside it still works.
void character(Edit& e, char c) {
    const bool lengthens = insert_mode || e.buffer[e.p] == 0;
    if (lengthens && length(e) >= e.buffer_len - 1)
        return;
    const int old_p = e.p;
    if (insert_mode) {
        const char c2[2] = {c, 0};
        str_ins(e.buffer + e.p, c2);
    } else {
        e.buffer[e.p] = c; // over the terminator: appended, the zeroed byte ends it
    }
    ++e.p;
    rt::printf("%s", e.buffer + old_p);
    if (tail_len(e) > 0)
        cursor_left(tail_len(e), 0);
    flush();
}

// ---- Extended keys ------------------------------------------------------------

void home(Edit& e) {
    cursor_left(e.p, 0);
    e.p = 0;
    flush();
}

void end(Edit& e) {
    const int old_p = e.p;
    e.p = length(e);
    rt::printf("%s", e.buffer + old_p);
    flush();
}

void left(Edit& e) {
    if (e.p == 0)
        return;
    --e.p;
    cursor_left(1, 0);
    flush();
}

void right(Edit& e) {
    if (e.buffer[e.p] == 0)
        return;
    rt::printf("%c", e.buffer[e.p]);
    ++e.p;
    flush();
}

void del(Edit& e) {
    if (e.buffer[e.p] == 0)
        return;
    str_del(e.buffer + e.p, 1);
    rt::printf("%s ", tail(e));
    cursor_left(tail_len(e) + 1, 0);
    flush();
}

void unknown_key(int scan) {
    rt::printf("[%c]", scan);
}

// One cell back, blanked. A backspace does it within a row; at column 1 it
// cannot reach the row above, where a long line continues, so the cursor
// helper takes that step.
void erase_back() {
    if (rt::wherex() > 1)
        rt::printf("\b \b");
    else
        cursor_left(1, 1);
}

// Up and F3 step one slot older (+1), Down one newer (-1).
void recall(Edit& e, int step) {
    if (e.curr_history == 0)
        copy_str(history[0], e.buffer);
    const int remembered = e.curr_history;
    e.curr_history += step;
    if (e.curr_history > history_slots - 1)
        e.curr_history = history_slots - 1;
    if (e.curr_history < 0)
        e.curr_history = 0;
    if (e.curr_history == 0 || history[e.curr_history][0]) {
        for (; e.buffer[e.p]; ++e.p)
            rt::printf(" ");
        for (int n = length(e); n > 0; --n) {
            --e.p;
            erase_back();
        }
        zero(e);
        copy_str(e.buffer, e.buffer_len, history[e.curr_history]);
        e.p = length(e);
        rt::printf("%s", e.buffer);
    } else {
        e.curr_history = remembered;
    }
    flush();
}

// Every line entered is stored, an empty or repeated one too.
void store(const Edit& e) {
    for (int slot = history_slots - 1; slot > 0; --slot)
        copy_str(history[slot], history[slot - 1]);
    copy_str(history[1], e.buffer);
    history[0][0] = 0;
}

void extended_key(Edit& e, int scan) {
    switch (scan) {
    case scan_home:
        home(e);
        break;
    case scan_end:
        end(e);
        break;
    case scan_left:
        left(e);
        break;
    case scan_right:
        right(e);
        break;
    case scan_delete:
        del(e);
        break;
    case scan_insert:
        toggle_insert();
        break;
    case scan_up:
    case scan_f3:
        recall(e, +1);
        break;
    case scan_down:
        recall(e, -1);
        break;
    default:
        unknown_key(scan);
        break;
    }
}

} // namespace

void history_clear() {
    memset(history, 0, sizeof history);
    insert_mode = 1;
}

char* get_command_line(char* buffer, int buffer_len) {
    if (buffer_len < 1)
        return buffer;
    Edit e = {buffer, buffer_len, 0, 0};
    zero(e);
    for (unsigned char t = 0; !t;) {
        const int c = rt::getch();
        t = char_in_str(c, "\n\r");
        switch (c) {
        case key_cr:
        case key_lf:
            store(e);
            break;
        case key_backspace:
            backspace(e);
            break;
        case key_ctrl_v:
            toggle_insert();
            break;
        case key_escape:
            escape(e);
            break;
        case 0:
            t = 0; // the scan code that follows never ends the line
            extended_key(e, rt::getch());
            break;
        default:
            character(e, char(c));
            break;
        }
    }
    rt::printf("\n");
    return buffer;
}
