// The interpreter on a real pseudo-terminal: keys as a terminal sends them,
// the output drawn by libvterm (whose answers go back to the interpreter),
// the writes each key makes, and the terminal settings after the interpreter
// ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform_caps.h"
#include "pty_fixture.h"

namespace {

// The settings the terminal had before are back after the interpreter ends.
void expect_same_settings(const std::string& before, const std::string& after) {
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(before, after);
}

class Pty : public PtyFixture {
  protected:
    void TearDown() override {
        PtyFixture::TearDown();
        if (vt)
            vterm_free(vt);
    }

    // Runs the shell script (in which $CORVEL is the interpreter) on a new
    // terminal of cols by rows cells, in the working directory wd, its
    // output drawn by libvterm.
    void start(const std::string& script, int cols = 80, int rows = 25, std::string wd = "") {
        this->cols = cols;
        this->rows = rows;
        start_script(script, cols, rows, wd);
        if (pid < 0)
            return;
        vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(
            vt,
            [](const char* s, size_t len, void* user) {
                const int fd = *static_cast<int*>(user);
                while (len > 0) {
                    const ssize_t w = write(fd, s, len);
                    if (w <= 0)
                        return;
                    s += w;
                    len -= size_t(w);
                }
            },
            &master);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }

    // Draws whatever the interpreter wrote.
    void take(const char* bytes, size_t n) override { vterm_input_write(vt, bytes, n); }

    // A new size of the terminal, while the interpreter waits for a key.
    void resize(int new_cols, int new_rows) {
        settle();
        cols = new_cols;
        rows = new_rows;
        vterm_set_size(vt, rows, cols);
        struct winsize ws = {};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
    }

    // The row's text in UTF-8, without its trailing blanks: a wide character
    // once, a combining mark after the character it is drawn over.
    std::string row(int r) override {
        std::string line;
        for (int c = 0; c < cols; ++c) {
            VTermScreenCell cell;
            const VTermPos pos = {r - 1, c};
            vterm_screen_get_cell(screen, pos, &cell);
            if (!cell.chars[0])
                line += ' ';
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
                append_utf8(line, cell.chars[i]);
            if (cell.width > 1)
                ++c;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        return line;
    }
    static void append_utf8(std::string& s, uint32_t u) {
        if (u < 0x80) {
            s += char(u);
        } else if (u < 0x800) {
            s += char(0xc0 | u >> 6);
            s += char(0x80 | (u & 0x3f));
        } else if (u < 0x10000) {
            s += char(0xe0 | u >> 12);
            s += char(0x80 | (u >> 6 & 0x3f));
            s += char(0x80 | (u & 0x3f));
        } else {
            s += char(0xf0 | u >> 18);
            s += char(0x80 | (u >> 12 & 0x3f));
            s += char(0x80 | (u >> 6 & 0x3f));
            s += char(0x80 | (u & 0x3f));
        }
    }
    // Cursor as (row, column), counted from 1.
    std::pair<int, int> cursor() override {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        return {pos.row + 1, pos.col + 1};
    }
    // The row on which text starts, searched from the bottom.
    int find_row(const std::string& text) override {
        for (int r = rows; r >= 1; --r)
            if (row(r).rfind(text, 0) == 0)
                return r;
        return 0;
    }

    void killed_while_raw(int sig);

    int cols = 80, rows = 25;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
};

const std::string up = "\e[A", left = "\e[D", right = "\e[C", home = "\e[H", end = "\eOF",
                  del = "\e[3~", backspace = "\x7f", enter = "\r";

TEST_F(Pty, EditingKeysAsEscapeSequences) {
    start("exec \"$CORVEL\"");
    type("echo abcd");
    key(left);
    key(left);
    key(del); // removes c
    key(home);
    key(right);
    key("\e[1;5C"); // Ctrl-Right: taken as Right
    key("\e[1~");   // Home in the "~" form
    key(end);
    type("X");
    key(enter);
    settle();
    const std::string prompt = dir + ">";
    const int r = find_row(prompt + "echo abdX");
    ASSERT_GT(r, 0) << row(5);
    EXPECT_EQ(row(r + 1), "abdX");
    EXPECT_EQ(row(r + 2), prompt);
    EXPECT_EQ(cursor(), std::make_pair(r + 2, int(prompt.size()) + 1));
}

TEST_F(Pty, BackspaceLoneEscapeAndRecall) {
    start("exec \"$CORVEL\"");
    type("echo wrong");
    key("\e"); // alone: Escape once the short wait is over
    settle();  // a byte within that wait would make it an Alt key
    type("echo abz");
    key(backspace);
    key(backspace);
    type("c");
    key(enter);
    key(up);
    key("\eOA"); // Up in the SS3 form: no older line, nothing changes
    key(enter);
    settle();
    const std::string prompt = dir + ">";
    const int r = find_row(prompt + "echo ac");
    ASSERT_GT(r, 0);
    EXPECT_EQ(row(r - 2), prompt + "echo ac") << "the recalled line ran again";
    EXPECT_EQ(row(r - 1), "ac");
    EXPECT_EQ(row(r + 1), "ac");
    EXPECT_EQ(row(r + 2), prompt);
}

TEST_F(Pty, UnknownSequencesNeverReachTheLine) {
    start("exec \"$CORVEL\"");
    type("echo a");
    key("\e[99~");
    key("\e[<0;12;5M");
    key("\e[1;5Z");
    key("\eOx");
    key("\ex"); // Alt-x
    type("b");
    key("\e[15~"); // F5: an unknown key of the editor, shown as "[?]"
    key(enter);
    settle();
    const std::string prompt = dir + ">";
    const int r = find_row(prompt + "echo ab[?]");
    ASSERT_GT(r, 0) << row(5);
    EXPECT_EQ(row(r + 1), "ab");
}

TEST_F(Pty, LineWrapsOnAWideTerminal) {
    start("exec \"$CORVEL\"", 100, 25);
    const std::string prompt = dir + ">";
    const int first = int(100 - prompt.size()); // characters on the prompt's row
    std::string text = "echo ";
    while (int(text.size()) < first + 30)
        text += char('a' + text.size() % 26);
    type(text);
    settle();
    const int r = find_row(prompt + "echo");
    ASSERT_GT(r, 0);
    EXPECT_EQ(row(r), prompt + text.substr(0, size_t(first)));
    EXPECT_EQ(row(r + 1), text.substr(size_t(first)));
    EXPECT_EQ(cursor(), std::make_pair(r + 1, 31));
    key(home);
    settle();
    EXPECT_EQ(cursor(), std::make_pair(r, int(prompt.size()) + 1));
    key(end);
    for (int i = 0; i < 30; ++i)
        key(left); // to the first character of the second row
    settle();
    EXPECT_EQ(cursor(), std::make_pair(r + 1, 1));
    key(backspace); // takes the last character of the first row
    settle();
    EXPECT_EQ(cursor(), std::make_pair(r, 100));
    text.erase(size_t(first) - 1, 1);
    EXPECT_EQ(row(r), prompt + text.substr(0, size_t(first)));
    EXPECT_EQ(row(r + 1), text.substr(size_t(first)));
    key(enter);
    settle();
    // The newline is printed where the cursor stands: the output begins on the
    // line's second row.
    EXPECT_EQ(row(r + 1), text.substr(5, 100));
}

// A character drawn into the last column moves the cursor on to the next row
// at once, as on a DOS screen: on a terminal the wrap is made explicit.
TEST_F(Pty, LastColumnMovesTheCursorOn) {
    start("exec \"$CORVEL\"");
    const std::string prompt = dir + ">";
    type(std::string(size_t(cols) - prompt.size(), 'x'));
    settle();
    const int r = find_row(prompt + "x");
    ASSERT_GT(r, 0);
    EXPECT_EQ(row(r), prompt + std::string(size_t(cols) - prompt.size(), 'x'));
    EXPECT_EQ(cursor(), std::make_pair(r + 1, 1));
}

// Control characters typed into a line take one cell each, as on a DOS
// screen, so moves across them land on the right cells: their code page 437
// glyph where the locale is UTF-8, else "?".
struct ControlShown {
    const char* name;   // of the test
    const char* locale; // shell assignments before the interpreter
    const char* ctrl_c; // what Ctrl-C shows
    const char* ctrl_a;
    const char* tab; // in the edited line
    const char* ctrl_u;
};

class PtyControl : public Pty, public ::testing::WithParamInterface<ControlShown> {
  protected:
    // The interpreter in the test's locale; c, prompt and p for the steps.
    void SetUp() override { start(std::string(c.locale) + " exec \"$CORVEL\""); }
    const ControlShown& c = GetParam();
    const std::string prompt = dir + ">";
    const int p = int(prompt.size()); // columns of the prompt
};

TEST_P(PtyControl, CharactersTakeOneCell) {
    type("echo a");
    key("\x03");
    type("b");
    settle();
    const int r = find_row(prompt + "echo a");
    ASSERT_GT(r, 0);
    EXPECT_EQ(row(r), prompt + "echo a" + c.ctrl_c + "b");
    EXPECT_EQ(cursor(), std::make_pair(r, p + 9));
    key(left);
    key(left); // onto Ctrl-C
    settle();
    EXPECT_EQ(cursor(), std::make_pair(r, p + 7));
    key("\x01"); // inserted before it: the rest is drawn again
    settle();
    EXPECT_EQ(row(r), prompt + "echo a" + c.ctrl_a + c.ctrl_c + "b");
    EXPECT_EQ(cursor(), std::make_pair(r, p + 8));
    key(right);
    settle();
    EXPECT_EQ(cursor(), std::make_pair(r, p + 9));
    key(home);
    settle();
    EXPECT_EQ(cursor(), std::make_pair(r, p + 1));
    key(end);
    type("Z");
    settle();
    EXPECT_EQ(row(r), prompt + "echo a" + c.ctrl_a + c.ctrl_c + "bZ");
    EXPECT_EQ(cursor(), std::make_pair(r, p + 11));
    key(enter); // echo's output shows them the same way
    settle();
    EXPECT_EQ(row(r + 1), std::string("a") + c.ctrl_a + c.ctrl_c + "bZ");
    EXPECT_EQ(cursor(), std::make_pair(r + 2, p + 1));
}

// A tab in the line is one cell too, and so are the keys the editor has no
// use for (Ctrl-U); what a script writes keeps the tab a move to the stop.
TEST_P(PtyControl, TabAndCtrlUTakeOneCellInTheLine) {
    type("echo a");
    key("\t");
    type("b");
    key("\x15");
    type("c");
    settle();
    const int r = find_row(prompt + "echo a");
    ASSERT_GT(r, 0);
    EXPECT_EQ(row(r), prompt + "echo a" + c.tab + "b" + c.ctrl_u + "c");
    EXPECT_EQ(cursor(), std::make_pair(r, p + 11));
    key(left);
    key(left);
    key(left); // onto the b
    settle();
    EXPECT_EQ(cursor(), std::make_pair(r, p + 8));
    type("X");
    settle();
    EXPECT_EQ(row(r), prompt + "echo a" + c.tab + "Xb" + c.ctrl_u + "c");
    EXPECT_EQ(cursor(), std::make_pair(r, p + 9));
    key(enter);
    settle();
    EXPECT_EQ(row(r + 1), std::string("a       Xb") + c.ctrl_u + "c");
    EXPECT_EQ(cursor(), std::make_pair(r + 2, p + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, PtyControl,
    ::testing::Values(
        ControlShown{"Utf8", "LC_ALL=C.UTF-8", "\u2665", "\u263a", "\u25cb", "\u00a7"},
        // the first of the three that is set and not empty
        ControlShown{"Utf8CtypeUnderEmptyLcAll", "LC_ALL= LC_CTYPE=en_US.utf8 LANG=C", "\u2665",
                     "\u263a", "\u25cb", "\u00a7"},
        ControlShown{"PlainLcAllOverUtf8Lang", "LC_ALL=C LANG=C.UTF-8", "?", "?", "?", "?"}),
    [](const ::testing::TestParamInfo<ControlShown>& info) { return info.param.name; });

// Names the interpreter got from the file system or the environment, on a
// terminal: a directory whose name would set the window title and clear the
// screen, at the prompt, in cd's output and in dir's, and a variable's value
// in a message naming a file. Each control character shows as one glyph (as the editor
// shows it) and the terminal acts on none: the title stays, the screen is
// not cleared, no bell rings.
struct NamesShown {
    const char* name;   // of the test
    const char* locale; // shell assignments before the interpreter
    const char* esc;    // what ESC shows
    const char* bel;
};

void PrintTo(const NamesShown& c, std::ostream* os) {
    *os << c.name;
}

class PtyNames : public Pty, public ::testing::WithParamInterface<NamesShown> {
  protected:
    bool acted = false; // the title was set or the bell rang
};

TEST_P(PtyNames, ControlCharactersShowAsGlyphs) {
    const NamesShown& c = GetParam();
    const std::string name = "\e]0;title\a\e[2J";
    const std::string shown = std::string(c.esc) + "]0;title" + c.bel + c.esc + "[2J";
    ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0);
    start(std::string("echo marker; N=$(printf '\\033]0;value\\007'); export N; ") + c.locale +
              " exec \"$CORVEL\"",
          80, 25, dir + "/" + name);
    static const VTermScreenCallbacks callbacks = {
        nullptr,
        nullptr,
        nullptr,
        [](VTermProp prop, VTermValue*, void* user) {
            *static_cast<bool*>(user) |= prop == VTERM_PROP_TITLE;
            return 1;
        },
        [](void* user) {
            *static_cast<bool*>(user) = true;
            return 1;
        },
        nullptr,
        nullptr,
        nullptr,
    };
    vterm_screen_set_callbacks(screen, &callbacks, &acted);
    const std::string prompt = dir + "/" + shown + ">";
    settle();
    EXPECT_EQ(row(1), "marker");
    const int r = find_row(prompt);
    ASSERT_GT(r, 0) << output;
    type("cd\r");
    settle();
    EXPECT_EQ(row(r + 1), dir + "/" + shown);
    type("call %N%\r");
    settle();
    EXPECT_EQ(row(r + 3),
              std::string("Could not open batch file (") + c.esc + "]0;value" + c.bel + ")");
    type("dir /b ..\r"); // the file commands' names too
    settle();
    EXPECT_EQ(row(r + 5), shown);
    EXPECT_EQ(row(1), "marker");
    EXPECT_FALSE(acted);
}

INSTANTIATE_TEST_SUITE_P(Locales, PtyNames,
                         ::testing::Values(NamesShown{"Utf8", "LC_ALL=C.UTF-8", "\u2190", "\u2022"},
                                           NamesShown{"Plain", "LC_ALL=C", "?", "?"}),
                         [](const ::testing::TestParamInfo<NamesShown>& info) {
                             return info.param.name;
                         });

// The write calls to standard output in an strace log.
int stdout_writes(const std::string& log) {
    std::istringstream lines(read_file(log));
    int n = 0;
    for (std::string line; std::getline(lines, line);)
        n += line.find("write(1,") != std::string::npos;
    return n;
}

// What one key draws reaches the terminal in one write, also for the keys
// whose update the editor flushes in the middle, and for lines over two rows.
TEST_F(Pty, EachKeyIsOneWrite) {
    if (system("strace -o /dev/null true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed or may not trace here";
    const std::string log = dir + "/trace";
    start("exec strace -f -e trace=write -o '" + log + "' \"$CORVEL\"");
    type("echo " + std::string(90, 'w')); // with the prompt, over two rows
    key(enter);
    type("echo ab");
    const std::string down = "\e[B", insert = "\e[2~";
    const struct {
        const char* what;
        std::string bytes;
    } keys[] = {
        {"a character", "c"},
        {"Left", left},
        {"Left", left},
        {"a character inside the line", "x"},
        {"Backspace", backspace},
        {"Delete", del},
        {"Right", right},
        {"Home", home},
        {"End", end},
        {"Insert", insert},
        {"a character in overwrite mode", "y"},
        {"Insert back", insert},
        {"Up: the long line recalled", up},
        {"Down: erased over both rows", down},
        {"Up again", up},
        {"Escape on a line over two rows", "\e"},
    };
    for (const auto& k : keys) {
        settle();
        const int before = stdout_writes(log);
        ASSERT_EQ(write(master, k.bytes.data(), k.bytes.size()), ssize_t(k.bytes.size()));
        settle();
        EXPECT_EQ(stdout_writes(log) - before, 1) << k.what;
    }
    type("exit");
    key(enter);
    wait_exit(); // its status is strace's (a leak checker cannot work under strace)
}

// cls clears the terminal and puts the cursor top left; the editor then
// draws where the screen it follows says.
TEST_F(Pty, ClsClearsTheScreen) {
    start("exec \"$CORVEL\"");
    const std::string prompt = dir + ">";
    type("echo one");
    key(enter);
    type("cls");
    key(enter);
    settle();
    EXPECT_EQ(row(1), prompt);
    for (int r = 2; r <= rows; ++r)
        EXPECT_EQ(row(r), "") << r;
    EXPECT_EQ(cursor(), std::make_pair(1, int(prompt.size()) + 1));
    type("echo ab");
    key(left);
    type("X");
    key(enter);
    settle();
    EXPECT_EQ(row(1), prompt + "echo aXb");
    EXPECT_EQ(row(2), "aXb");
    EXPECT_EQ(cursor(), std::make_pair(3, int(prompt.size()) + 1));
}

// choice takes its /T key once the seconds have passed without a key, and a
// key typed before them.
TEST_F(Pty, ChoiceWaitsForAKeyOrItsTime) {
    start("exec \"$CORVEL\"");
    const std::string prompt = dir + ">";
    type("choice /c:yn /t:n,1 Go");
    key(enter);
    const auto start = Clock::now();
    settle(1500); // the time runs out while the terminal waits raw
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
    int r = find_row("Go [Y,N]?");
    ASSERT_GT(r, 0);
    EXPECT_EQ(row(r), "Go [Y,N]?N");
    EXPECT_EQ(row(r + 1), prompt);
    type("choice /c:yn /t:n,9 Go");
    key(enter);
    key("y");
    settle();
    r = find_row("Go [Y,N]?");
    EXPECT_EQ(row(r), "Go [Y,N]?Y");
    type("if errorlevel 2 echo no");
    key(enter);
    type("if not errorlevel 2 echo yes");
    key(enter);
    settle();
    EXPECT_EQ(row(find_row(prompt) - 1), "yes");
}

TEST_F(Pty, SettingsRestoredAfterExit) {
    start("stty -g > before; \"$CORVEL\"; stty -g > after");
    type("exit");
    key(enter);
    EXPECT_EQ(wait_exit(), 0);
    expect_same_settings(read_file(dir + "/before"), read_file(dir + "/after"));
}

// Killed while it waits for a key, with its terminal raw and a block cursor.
void Pty::killed_while_raw(int sig) {
    start("stty -g > before; \"$CORVEL\" < /dev/tty & echo $! > pid; wait $!; echo $? > "
          "status; stty -g > after");
    type("echo half");
    key("\x16");
    settle();
    ASSERT_TRUE(terminal_raw());
    const pid_t corvel = atoi(read_file(dir + "/pid").c_str());
    ASSERT_GT(corvel, 0);
    ASSERT_EQ(kill(corvel, sig), 0);
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(atoi(read_file(dir + "/status").c_str()), 128 + sig);
    expect_same_settings(read_file(dir + "/before"), read_file(dir + "/after"));
}

TEST_F(Pty, SettingsRestoredAfterSigterm) {
    killed_while_raw(SIGTERM);
}
TEST_F(Pty, SettingsRestoredAfterSighup) {
    killed_while_raw(SIGHUP);
}

// ---- UTF-8 text on a terminal whose locale is UTF-8 ---------------------------
// A character is its whole UTF-8 sequence and takes the cells the terminal
// draws it in; the line that runs is the line shown.

class PtyUtf8 : public Pty {
  protected:
    void start_utf8(int width = 80) { start("LC_ALL=C.UTF-8 exec \"$CORVEL\"", width, 25); }
    const std::string prompt = dir + ">";
    const int p = int(prompt.size()); // columns of the prompt
    const std::string insert = "\e[2~", down = "\e[B";
    // The steps of a line on the prompt's row.
    void edit(const std::vector<Step>& steps) { run_steps(prompt + "echo", steps); }
};

// Typed as a new user would: the edits land on the characters seen.
TEST_F(PtyUtf8, InsertAndBackspaceWhereTheCursorIs) {
    start_utf8();
    edit({
        {"echo café au lait", "", 0, {{0, prompt + "echo café au lait"}}, 0, p + 18},
        {"", left, 12, {}, 0, p + 6},
        {"X", "", 0, {{0, prompt + "echo Xcafé au lait"}}, 0, p + 7},
        {"", end, 1, {}, 0, p + 19},
        {"", left, 8, {}, 0, p + 11}, // just after é
        {"", backspace, 1, {{0, prompt + "echo Xcaf au lait"}}, 0, p + 10},
        {"", enter, 1, {{1, "Xcaf au lait"}, {2, prompt}}, 2, p + 1},
    });
}

TEST_F(PtyUtf8, MovesAndDeletesOverTwoAndThreeBytes) {
    start_utf8();
    edit({
        {"echo aé€b", "", 0, {{0, prompt + "echo aé€b"}}, 0, p + 10},
        {"", left, 1, {}, 0, p + 9},
        {"", left, 1, {}, 0, p + 8},
        {"", left, 1, {}, 0, p + 7},
        {"", left, 1, {}, 0, p + 6},
        {"", home, 1, {}, 0, p + 1},
        {"", right, 1, {}, 0, p + 2},
        {"", end, 1, {}, 0, p + 10},
        {"", left, 2, {}, 0, p + 8},
        {"", right, 1, {}, 0, p + 9},
        {"", right, 1, {}, 0, p + 10},
        {"", left, 2, {}, 0, p + 8},
        {"", del, 1, {{0, prompt + "echo aéb"}}, 0, p + 8},      // €
        {"", backspace, 1, {{0, prompt + "echo ab"}}, 0, p + 7}, // é
        {"ü", "", 0, {{0, prompt + "echo aüb"}}, 0, p + 8},
        {"", enter, 1, {{1, "aüb"}, {2, prompt}}, 2, p + 1},
    });
}

TEST_F(PtyUtf8, OverwriteReplacesWholeCharacters) {
    start_utf8();
    edit({
        {"echo abc", left, 2, {}, 0, p + 7},
        {"", insert, 1, {}, 0, p + 7},
        {"é", "", 0, {{0, prompt + "echo aéc"}}, 0, p + 8}, // over b
        {"", left, 1, {}, 0, p + 7},
        {"x", "", 0, {{0, prompt + "echo axc"}}, 0, p + 8},      // over é
        {"日!", "", 0, {{0, prompt + "echo ax日!"}}, 0, p + 11}, // over c, then at the end
        {"", enter, 1, {{1, "ax日!"}, {2, prompt}}, 2, p + 1},
    });
}

// A combining mark takes no cell of its own: it goes with the character
// before it, and the keys move over and remove the two together.
TEST_F(PtyUtf8, CombiningMarkGoesWithItsCharacter) {
    start_utf8();
    edit({
        {"echo ae\u0301b", "", 0, {{0, prompt + "echo ae\u0301b"}}, 0, p + 9},
        {"", left, 2, {}, 0, p + 7},
        {"", right, 1, {}, 0, p + 8},
        {"", backspace, 1, {{0, prompt + "echo ab"}}, 0, p + 7},
        // ü and a second diaeresis over it
        {"\u00fc\u0308", "", 0, {{0, prompt + "echo a\u00fc\u0308b"}}, 0, p + 8},
        {"", left, 1, {}, 0, p + 7},
        {"", del, 1, {{0, prompt + "echo ab"}}, 0, p + 7},
        {"", enter, 1, {{1, "ab"}, {2, prompt}}, 2, p + 1},
    });
}

// A character of two cells never starts in the last column: it goes to the
// next row, as the terminal draws it, and moves step over the blank cell.
TEST_F(PtyUtf8, WideCharacterAtTheLastColumn) {
    start_utf8();
    const std::string filler(size_t(80 - p - 6), 'a'); // up to column 79
    const std::string full = prompt + "echo " + filler;
    edit({
        {"echo " + filler, "", 0, {}, 0, 80},
        {"日", "", 0, {{0, full}, {1, "日"}}, 1, 3},
        {"x", "", 0, {}, 1, 4},
        {"", left, 1, {}, 1, 3},
        {"", left, 1, {}, 1, 1},
        {"", left, 1, {}, 0, 79},
        {"", right, 1, {}, 1, 1},
        {"", home, 1, {}, 0, p + 1},
        {"", end, 1, {}, 1, 4},
        {"", left, 1, {}, 1, 3},
        {"", left, 1, {}, 1, 1},
        {"", home, 1, {}, 0, p + 1},
        {"", right, 5, {}, 0, p + 6},
        // The row fills up: 日 starts the next row of its own accord.
        {"b", "", 0, {{0, prompt + "echo b" + filler}, {1, "日x"}}, 0, p + 7},
        {"", end, 1, {}, 1, 4},
        {"", home, 1, {}, 0, p + 1},
        {"", right, 6, {}, 0, p + 7},
        // And back to the last column left blank.
        {"", backspace, 1, {{0, full}, {1, "日x"}}, 0, p + 6},
        {"", end, 1, {}, 1, 4},
        {"", enter, 1, {{2, filler + "日x"}, {3, prompt}}, 3, p + 1},
    });
}

TEST_F(PtyUtf8, HistoryRecallByCells) {
    start_utf8();
    edit({
        {"echo 日本 café", enter, 1, {{1, "日本 café"}, {2, prompt}}, 2, p + 1},
        {"echo x", "", 0, {}, 2, p + 7},
        {"", up, 1, {{2, prompt + "echo 日本 café"}}, 2, p + 15},
        {"", home, 1, {}, 2, p + 1},
        // Back to the line being typed, erased from the line's start.
        {"", down, 1, {{2, prompt + "echo x"}}, 2, p + 7},
        {"", up, 1, {}, 2, p + 15},
        {"", backspace, 1, {{2, prompt + "echo 日本 caf"}}, 2, p + 14}, // é
        {"", home, 1, {}, 2, p + 1},
        {"", right, 7, {}, 2, p + 10}, // over "echo " and both wide characters
        {"", del, 1, {{2, prompt + "echo 日本caf"}}, 2, p + 10}, // the space
        {"", enter, 1, {{3, "日本caf"}, {4, prompt}}, 4, p + 1},
    });
}

// The line holds 119 bytes: a character that does not fit whole is left out.
// The line holds rt::edit_chars bytes (4,095 here, a Linux shell's line): on a
// terminal of 512 columns it takes 9 rows.
TEST_F(PtyUtf8, LimitNeverSplitsACharacter) {
    const int w = 512;
    start_utf8(w);
    const int most = rt::edit_chars;
    const std::string filler(size_t(most - 7), 'a');
    const std::string line = "echo " + filler + "\u00e9"; // most bytes
    const int full = p + most - 2;                        // the cell after most - 2 bytes
    // The rows that text takes from the first column on, cut at w cells (the
    // é, two bytes of one cell, is the text's last character).
    auto rows_of = [w](const std::string& text, int first_row) {
        std::vector<std::pair<int, std::string>> rows;
        for (size_t at = 0; at < text.size(); at += size_t(w))
            rows.push_back({first_row++, text.substr(at, size_t(w))});
        return rows;
    };
    const int input_rows = (full + 1) / w + 1;
    const std::string echoed = filler + "\u00e9";
    const int echoed_rows = int(rows_of(echoed, 0).size());
    auto after = rows_of(echoed, input_rows);
    after.push_back({input_rows + echoed_rows, prompt});
    // Typed in bursts: a key at a time, so many would take minutes.
    const std::string typed = "echo " + filler;
    for (size_t at = 0; at < typed.size(); at += 256)
        key(typed.substr(at, 256));
    edit({
        {"", "", 0, {}, full / w, full % w + 1},
        {"\u20ac", "", 0, {}, full / w, full % w + 1}, // 3 bytes: no room
        {"\u00e9", "", 0, {}, full / w, full % w + 2},
        {"b", "", 0, rows_of(prompt + line, 0), full / w, full % w + 2},
        {"", enter, 1, after, input_rows + echoed_rows, p + 1},
    });
}

// Bytes that are no UTF-8 are one character and one cell each, shown as
// U+FFFD; bytes that come to form a character become one.
TEST_F(PtyUtf8, InvalidBytesOneCellEach) {
    start_utf8();
    const std::string u = "\ufffd";
    edit({
        {"echo a", "\xff", 1, {}, 0, p + 8},
        {"", "\xc3", 1, {}, 0, p + 9}, // a lead byte alone: a key of its own after the short wait
        {"b", "", 0, {{0, prompt + "echo a" + u + u + "b"}}, 0, p + 10},
        // A sequence broken off: its bytes, then z.
        {"", "\xe2\x82z", 1, {{0, prompt + "echo a" + u + u + "b" + u + u + "z"}}, 0, p + 13},
        {"", left, 4, {}, 0, p + 9}, // just after the lone lead byte
        {"", "\xa9", 1, {{0, prompt + "echo a" + u + "éb" + u + u + "z"}}, 0, p + 9}, // with it: é
        {"", left, 1, {}, 0, p + 8},
        {"", del, 2, {}, 0, p + 8}, // é and b
        {"", right, 1, {}, 0, p + 9},
        {"", del, 1, {{0, prompt + "echo a" + u + u + "z"}}, 0, p + 9}, // the 82 byte
        // A lead byte typed before a byte that continues it: the two are one
        // character, and the cursor goes after it.
        {"", "\xa9", 1, {{0, prompt + "echo a" + u + u + u + "z"}}, 0, p + 10},
        {"", left, 1, {}, 0, p + 9},
        {"", "\xc3", 1, {{0, prompt + "echo a" + u + u + "éz"}}, 0, p + 10},
        {"", enter, 1, {{1, "a" + u + u + "éz"}, {2, prompt}}, 2, p + 1},
    });
}

// Keys from a pipe, the screen a UTF-8 terminal: the line is edited as it is
// shown, by characters.
TEST_F(PtyUtf8, PipedKeysOnAUtf8Terminal) {
    start("printf 'echo caf\\303\\251!\\010\\010x\\r' | LC_ALL=C.UTF-8 \"$CORVEL\"");
    EXPECT_EQ(WEXITSTATUS(wait_exit()), 0);
    const int r = find_row(prompt + "echo");
    ASSERT_GT(r, 0);
    EXPECT_EQ(row(r), prompt + "echo cafx");
    EXPECT_EQ(row(r + 1), "cafx");
}

// A new width while a wrapped line is edited: the prompt and the line are
// drawn again on a fresh row at the new width, the cursor where it was in
// the line.
TEST_F(PtyUtf8, ResizeRedrawsTheLine) {
    start_utf8(100);
    std::string text = "é";
    while (text.size() < 100)
        text += char('a' + text.size() % 26);
    const std::string line = "echo " + text; // 104 characters, 105 bytes
    type(line);
    for (int i = 0; i < 10; ++i)
        key(left);
    settle();
    const int r = find_row(prompt + "echo");
    ASSERT_GT(r, 0);
    EXPECT_EQ(cursor(), std::make_pair(r + 1, p + 94 - 100 + 1));
    // Characters from..from+n of line, each one cell.
    const auto part = [&line](int from, int n) {
        std::string out;
        int at = 0;
        for (size_t i = 0; i < line.size();) {
            size_t len = 1;
            while (i + len < line.size() &&
                   (static_cast<unsigned char>(line[i + len]) & 0xc0) == 0x80)
                ++len;
            if (at >= from && at < from + n)
                out += line.substr(i, len);
            ++at;
            i += len;
        }
        return out;
    };

    resize(60, 25);
    settle();
    const int r2 = find_row(prompt + "echo");
    ASSERT_EQ(r2, r + 2); // the row after the line's last
    EXPECT_EQ(row(r2), prompt + part(0, 60 - p));
    EXPECT_EQ(row(r2 + 1), part(60 - p, 60));
    EXPECT_EQ(row(r2 + 2), part(120 - p, 60));
    EXPECT_EQ(cursor(), std::make_pair(r2 + 1, p + 94 - 60 + 1));
    key(home);
    settle();
    EXPECT_EQ(cursor(), std::make_pair(r2, p + 1));
    key(end);
    type("Z");
    settle();
    EXPECT_EQ(row(r2 + 2), part(120 - p, 60) + "Z");
    EXPECT_EQ(cursor(), std::make_pair(r2 + 2, p + 105 - 120 + 1));

    resize(100, 25);
    settle();
    const int r3 = find_row(prompt + "echo");
    ASSERT_EQ(r3, r2 + 3);
    EXPECT_EQ(row(r3), prompt + part(0, 100 - p));
    EXPECT_EQ(row(r3 + 1), part(100 - p, 100) + "Z");
    EXPECT_EQ(cursor(), std::make_pair(r3 + 1, p + 105 - 100 + 1));
    key(home);
    settle();
    EXPECT_EQ(cursor(), std::make_pair(r3, p + 1));
    key(end);
    type("!");
    key(enter);
    settle();
    EXPECT_EQ(row(r3 + 2), part(5, 99) + "Z");
    EXPECT_EQ(row(r3 + 3), "!");
    EXPECT_EQ(row(r3 + 4), prompt);
}

// A line that fills its row leaves the cursor on the next, still empty: that
// row is the fresh one.
TEST_F(PtyUtf8, ResizeAfterAFullRow) {
    start_utf8(100);
    const std::string line = "echo " + std::string(size_t(100 - p - 5), 'x');
    type(line);
    settle();
    const int r = find_row(prompt + "echo");
    ASSERT_GT(r, 0);
    EXPECT_EQ(cursor(), std::make_pair(r + 1, 1));
    resize(60, 25);
    settle();
    EXPECT_EQ(find_row(prompt + "echo"), r + 1);
    EXPECT_EQ(row(r + 1), prompt + line.substr(0, size_t(60 - p)));
    EXPECT_EQ(row(r + 2), line.substr(size_t(60 - p)));
    EXPECT_EQ(cursor(), std::make_pair(r + 2, 100 - 60 + 1));
    key(enter);
    settle();
    EXPECT_EQ(row(r + 3), line.substr(5, 60));
    EXPECT_EQ(row(r + 4), line.substr(65));
    EXPECT_EQ(row(r + 5), prompt);
}

} // namespace
