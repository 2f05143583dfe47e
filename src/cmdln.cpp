// The console line editor and its history.
//
// Each key acts through one small primitive on the editing session, and each
// primitive writes its own screen output right after changing the line, so the
// screen cursor always stands on the cell of the edit position (except after
// an unknown extended key, which only shows its scan code).
//
// A character is what the platform says it is (rt::char_length): one byte,
// except on a UTF-8 terminal, and there a mark of no cells of its own (a
// combining accent) goes with the character before it, so that every key
// changes whole cells. The edit position is always at the start of one.
// Cursor moves count cells (rt::char_cells), and include the cell that a
// character of two leaves blank when it would start in the last column: it
// goes to the next row, as the terminal draws it. The edit record keeps the
// line's length and its layout around the edit position, which one walk over
// the line brings up to date after each key (walk). The line's text goes out
// through rt::put_edited, which draws a control character (a tab, Ctrl-U) in
// the one cell the editor counts for it.
#include "corvel.h"

namespace {

// Slot 0 holds the line being typed while older lines are shown; slots 1 to 9
// the lines entered, slot 1 the newest. An empty slot other than 0 stops recall.
char history[history_slots][line_size];
char insert_mode = 1;
const char* prompt_shown = ""; // what the line follows on the screen, while it is edited

constexpr int char_bytes_max = 4; // of one character from the keyboard

constexpr int key_backspace = 8, key_lf = 10, key_cr = 13, key_ctrl_v = 22, key_escape = 27;

struct Edit {
    char* buffer;
    int buffer_len;   // bytes of buffer the editor owns; the line holds one less
    int len;          // the line's length
    int p;            // edit position, 0 to len
    int curr_history; // slot shown, 0 to 9
    int start_x;      // screen column of the line's first cell
    int cols;         // width of the screen the line is laid out on
    bool lost;        // a character typed did not fit
    // The layout, as the last walk over the line found it (walk), in cells
    // from the line's start, blank ones at row ends included. Where a byte is
    // one cell it is never walked: the accessors below give it from p.
    int cursor;      // where the cursor stands for the character at p
    int cells;       // the cells before that character (cursor, or one less)
    int end;         // the cells of the whole line
    int before;      // the first byte of the character before p
    int before_cell; // where the cursor stands for that character
    int after;       // the byte after the character at p (len at the end)
};

void flush() {
    rt::fflush(rt::std_out());
}

// Rest of the line from the edit position.
const char* tail(const Edit& e) {
    return e.buffer + e.p;
}

// ---- Characters and cells -----------------------------------------------------

// Lays the line out in one walk from its start: the layout for p, and where
// the character that holds byte at starts (*from, at itself at the end) and
// the cells before it (*from_cells). p, should it fall inside a character
// (bytes that joined into one), goes to that character's end. A character of
// two cells that would start in the last column starts the next row, the last
// column left blank.
void walk(Edit& e, int at = 0, int* from = nullptr, int* from_cells = nullptr) {
    if (rt::bytes_are_cells) {
        if (from)
            *from = *from_cells = at;
        return;
    }
    const char* s = e.buffer;
    const int n = e.len;
    int cells = 0;
    // The first character at i and its cells, each read once.
    int len = n ? rt::char_length(s, n) : 0;
    int width = n ? rt::char_cells(s, len) : 0;
    e.before = e.before_cell = 0;
    for (int i = 0;;) {
        int next = i + len; // past the marks that go with the character
        int next_len = 0, next_width = 0;
        while (next < n) {
            next_len = rt::char_length(s + next, n - next);
            next_width = rt::char_cells(s + next, next_len);
            if (next_width != 0)
                break;
            next += next_len;
        }
        if (i < e.p && e.p < next)
            e.p = next;
        const int blank = width > 1 && e.cols > 1 && (e.start_x - 1 + cells) % e.cols == e.cols - 1;
        if (from && i <= at && (at < next || i == n)) {
            *from = i;
            *from_cells = cells;
        }
        if (i < n && next <= e.p) {
            e.before = i;
            e.before_cell = cells + blank;
        }
        if (i == e.p) {
            e.cells = cells;
            e.cursor = cells + blank;
            e.after = next;
        }
        if (i == n)
            break;
        cells += blank + width;
        i = next;
        len = next_len;
        width = next_width;
    }
    e.end = cells;
}

int cursor_cell(const Edit& e) {
    return rt::bytes_are_cells ? e.p : e.cursor;
}
int cells_before(const Edit& e) {
    return rt::bytes_are_cells ? e.p : e.cells;
}
int end_cells(const Edit& e) {
    return rt::bytes_are_cells ? e.len : e.end;
}
// The first byte of the character before p (p > 0), and its cell.
int char_before(const Edit& e) {
    return rt::bytes_are_cells ? e.p - 1 : e.before;
}
int cell_before(const Edit& e) {
    return rt::bytes_are_cells ? e.p - 1 : e.before_cell;
}
// The byte after the character at p (p < len).
int char_after(const Edit& e) {
    return rt::bytes_are_cells ? e.p + 1 : e.after;
}

void zero(Edit& e) {
    memset(e.buffer, 0, size_t(e.buffer_len));
    e.len = e.p = 0;
}

// The line starts here on the screen: where the cursor is, at its width.
// Nothing is laid out by cells where a byte is one cell.
void place(Edit& e) {
    if (rt::bytes_are_cells)
        return;
    e.start_x = rt::wherex();
    e.cols = rt::screen_cols();
}

// Prints the line from position from to position to.
void print_part(Edit& e, int from, int to) {
    const char kept = e.buffer[to];
    e.buffer[to] = 0;
    rt::put_edited(e.buffer + from);
    e.buffer[to] = kept;
}

// The line changed at byte at, and nothing before the character that holds
// it: the cursor stood cursor_cells from the line's start, and the line ended
// old_end cells from it. The line is drawn again from the start of the
// character that now holds at, the cells it no longer covers blanked, and the
// cursor put on the edit position.
void redraw(Edit& e, int at, int cursor_cells, int old_end) {
    int from, from_cells;
    walk(e, at, &from, &from_cells);
    if (cursor_cells > from_cells)
        cursor_left(cursor_cells - from_cells, 0);
    rt::put_edited(e.buffer + from);
    int shown = end_cells(e);
    for (; shown < old_end; ++shown)
        rt::printf(" ");
    if (shown > cursor_cell(e))
        cursor_left(shown - cursor_cell(e), 0);
}

// ---- Keys of the first byte ---------------------------------------------------

void backspace(Edit& e) {
    if (e.p == 0)
        return;
    const int cursor = cursor_cell(e), old_end = end_cells(e);
    const int at = char_before(e);
    str_del(e.buffer + at, e.p - at);
    e.len -= e.p - at;
    e.p = at;
    redraw(e, at, cursor, old_end);
    flush();
}

void toggle_insert() {
    insert_mode = !insert_mode;
    rt::_setcursortype(insert_mode ? rt::normal_cursor : rt::solid_cursor);
}

void escape(Edit& e) {
    rt::put_edited(tail(e));
    cursor_left(end_cells(e), 1);
    flush();
    zero(e);
    walk(e);
    e.curr_history = 0;
}

// The character c2 (n bytes) typed: inserted at the edit position, or in
// overwrite mode in place of the character there (appended at the end).
// The line holds at most buffer_len - 1 bytes: a character that does not fit
// whole changes nothing and shows nothing. Overwriting inside a full line
// still works while the new character is no longer than the old.
void character(Edit& e, const char* c2, int n) {
    const int old_len = insert_mode || e.p == e.len ? 0 : char_after(e) - e.p;
    if (e.len - old_len + n > e.buffer_len - 1) {
        e.lost = true;
        return;
    }
    const int old_p = e.p, cursor = cursor_cell(e), old_end = end_cells(e);
    str_del(e.buffer + e.p, old_len);
    str_ins(e.buffer + e.p, c2);
    e.len += n - old_len;
    e.p += n;
    redraw(e, old_p, cursor, old_end);
    flush();
}

// ---- Extended keys ------------------------------------------------------------

void home(Edit& e) {
    cursor_left(cursor_cell(e), 0);
    e.p = 0;
    walk(e);
    flush();
}

void end(Edit& e) {
    rt::put_edited(tail(e));
    e.p = e.len;
    walk(e);
    flush();
}

void left(Edit& e) {
    if (e.p == 0)
        return;
    cursor_left(cursor_cell(e) - cell_before(e), 0);
    e.p = char_before(e);
    walk(e);
    flush();
}

void right(Edit& e) {
    if (e.p == e.len)
        return;
    const int old_p = e.p;
    e.p = char_after(e);
    print_part(e, old_p, e.p);
    walk(e);
    if (cursor_cell(e) > cells_before(e))
        rt::printf(" "); // over the last column, blank, to the next row
    flush();
}

void del(Edit& e) {
    if (e.p == e.len)
        return;
    const int cursor = cursor_cell(e), old_end = end_cells(e), n = char_after(e) - e.p;
    str_del(e.buffer + e.p, n);
    e.len -= n;
    redraw(e, e.p, cursor, old_end);
    flush();
}

void unknown_key(int scan) {
    rt::printf("[%c]", scan);
}

// The screen's width changed: the rows drawn at the old width no longer say
// where anything is, so the prompt and the line are drawn afresh on the row
// after the last the line took, and the cursor put on the edit position.
void resized(Edit& e) {
    const int end = end_cells(e), cursor = cursor_cell(e);
    const int last = end > cursor ? end - 1 : cursor; // the line's last cell in use
    int rows = (e.start_x - 1 + last) / e.cols - (e.start_x - 1 + cursor) / e.cols;
    if (cursor == end && rt::wherex() == 1)
        --rows; // the cursor's row holds nothing yet: it is the fresh one
    for (; rows >= 0; --rows)
        rt::printf("\n");
    rt::fputs_name(prompt_shown, rt::std_out());
    place(e);
    rt::put_edited(e.buffer);
    walk(e);
    if (end_cells(e) > cursor_cell(e))
        cursor_left(end_cells(e) - cursor_cell(e), 0);
    flush();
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
        const int shown = end_cells(e);
        for (int n = shown - cursor_cell(e); n > 0; --n)
            rt::printf(" ");
        for (int n = shown; n > 0; --n)
            erase_back();
        zero(e);
        copy_str(e.buffer, e.buffer_len, history[e.curr_history]);
        e.len = e.p = int(strlen(e.buffer));
        rt::put_edited(e.buffer);
        walk(e);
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
    case rt::scan::home:
        home(e);
        break;
    case rt::scan::end:
        end(e);
        break;
    case rt::scan::left:
        left(e);
        break;
    case rt::scan::right:
        right(e);
        break;
    case rt::scan::del:
        del(e);
        break;
    case rt::scan::ins:
        toggle_insert();
        break;
    case rt::scan::up:
    case rt::scan::f3:
        recall(e, +1);
        break;
    case rt::scan::down:
        recall(e, -1);
        break;
    default:
        unknown_key(scan);
        break;
    }
}

} // namespace

void command_prompt(const char* shown) {
    prompt_shown = shown;
}

void history_clear() {
    memset(history, 0, sizeof history);
    insert_mode = 1;
}

char* get_command_line(char* buffer, int buffer_len) {
    if (buffer_len < 1)
        return buffer;
    rt::resize_keys(true);
    Edit e = {};
    e.buffer = buffer;
    e.buffer_len = buffer_len;
    e.start_x = e.cols = 1;
    place(e);
    zero(e);
    walk(e);
    for (unsigned char t = 0; !t;) {
        const int c = rt::getch();
        if (rt::screen_resizes && c == rt::key_resize) {
            resized(e);
            continue;
        }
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
        default: {
            // The rest of a character that the keyboard sent as several bytes.
            char c2[char_bytes_max + 1] = {char(c)};
            int n = 1;
            while (rt::key_continues()) {
                const char more = char(rt::getch());
                if (n < char_bytes_max)
                    c2[n++] = more;
            }
            c2[n] = 0;
            character(e, c2, n);
            break;
        }
        }
    }
    rt::resize_keys(false);
    prompt_shown = "";
    rt::printf("\n");
    // Typed at a keyboard, what did not fit was seen not to go in; from a
    // file or a pipe it would be cut unseen.
    return e.lost && !rt::keys_typed() ? nullptr : buffer;
}
