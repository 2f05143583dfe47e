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
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_dir.h"

#ifndef CORVEL_BINARY
#error CORVEL_BINARY names the interpreter under test
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::string read_file(const std::string& name) {
    std::ifstream f(name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The settings the terminal had before are back after the interpreter ends.
void expect_same_settings(const std::string& before, const std::string& after) {
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(before, after);
}

class Pty : public ::testing::Test {
  protected:
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
        if (vt)
            vterm_free(vt);
    }

    // Runs the shell script (in which $CORVEL is the interpreter) on a new
    // terminal of cols by rows cells, in the working directory wd.
    void start(const std::string& script, int cols = 80, int rows = 25, std::string wd = "") {
        if (wd.empty())
            wd = dir;
        this->cols = cols;
        this->rows = rows;
        struct winsize ws = {};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        pid = forkpty(&master, nullptr, nullptr, &ws);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(wd.c_str()) != 0)
                _exit(126);
            setenv("CORVEL", CORVEL_BINARY, 1);
            setenv("TERM", "xterm", 1);
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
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

    // Draws whatever the interpreter wrote; false at end of output.
    bool pump(int timeout_ms) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return true;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return false;
        vterm_input_write(vt, buf, size_t(n));
        return true;
    }

    bool terminal_raw() {
        struct termios t;
        return tcgetattr(master, &t) == 0 && !(t.c_lflag & (ECHO | ICANON));
    }

    // Waits until the interpreter waits for a key (its terminal is raw) and
    // its output has been quiet for a while.
    void settle(int quiet_ms = 150) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        auto quiet_since = Clock::now();
        while (Clock::now() < deadline) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                if (!pump(0))
                    return;
                quiet_since = Clock::now();
                continue;
            }
            if (terminal_raw() && Clock::now() - quiet_since > std::chrono::milliseconds(quiet_ms))
                return;
        }
        ADD_FAILURE() << "the interpreter did not come back for a key";
    }

    // One key (all its bytes in one write, as a terminal sends them).
    void key(const std::string& bytes) {
        settle();
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Printable characters, each echoed by the editor: once its echo has come
    // and the terminal is raw again, the next one may follow.
    void type(const std::string& text) {
        for (const char c : text) {
            settle(20);
            ASSERT_EQ(write(master, &c, 1), 1);
            ASSERT_TRUE(pump(1000));
        }
    }

    // The row's text in UTF-8, without its trailing blanks.
    std::string row(int r) {
        std::string line;
        for (int c = 0; c < cols; ++c) {
            VTermScreenCell cell;
            const VTermPos pos = {r - 1, c};
            vterm_screen_get_cell(screen, pos, &cell);
            const uint32_t u = cell.chars[0] ? cell.chars[0] : ' ';
            if (u < 0x80) {
                line += char(u);
            } else if (u < 0x800) {
                line += char(0xc0 | u >> 6);
                line += char(0x80 | (u & 0x3f));
            } else {
                line += char(0xe0 | u >> 12);
                line += char(0x80 | (u >> 6 & 0x3f));
                line += char(0x80 | (u & 0x3f));
            }
        }
        line.erase(line.find_last_not_of(' ') + 1);
        return line;
    }
    // Cursor as (row, column), counted from 1.
    std::pair<int, int> cursor() {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        return {pos.row + 1, pos.col + 1};
    }
    // The row on which text starts, searched from the bottom.
    int find_row(const std::string& text) {
        for (int r = rows; r >= 1; --r)
            if (row(r).rfind(text, 0) == 0)
                return r;
        return 0;
    }

    int wait_exit() {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            pump(20);
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                while (pump(50)) {
                    struct pollfd p = {master, POLLIN, 0};
                    if (poll(&p, 1, 0) <= 0)
                        break;
                }
                return status;
            }
        }
        ADD_FAILURE() << "the shell did not end";
        return -1;
    }

    void killed_while_raw(int sig);

    TempDir tmp;
    const std::string dir = tmp.path;
    pid_t pid = -1;
    int master = -1;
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
};

class PtyControl : public Pty, public ::testing::WithParamInterface<ControlShown> {};

TEST_P(PtyControl, CharactersTakeOneCell) {
    const ControlShown& c = GetParam();
    start(std::string(c.locale) + " exec \"$CORVEL\"");
    const std::string prompt = dir + ">";
    const int p = int(prompt.size());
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

INSTANTIATE_TEST_SUITE_P(
    Locales, PtyControl,
    ::testing::Values(ControlShown{"Utf8", "LC_ALL=C.UTF-8", "\u2665", "\u263a"},
                      // the first of the three that is set and not empty
                      ControlShown{"Utf8CtypeUnderEmptyLcAll", "LC_ALL= LC_CTYPE=en_US.utf8 LANG=C",
                                   "\u2665", "\u263a"},
                      ControlShown{"PlainLcAllOverUtf8Lang", "LC_ALL=C LANG=C.UTF-8", "?", "?"}),
    [](const ::testing::TestParamInfo<ControlShown>& info) { return info.param.name; });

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

} // namespace
