// A program on a pseudo-terminal of its own, driven as someone at that
// terminal drives it: keys written to the master side, the output read from
// it, and waits for the moments the program waits for a key. The fixtures of
// the pseudo-terminal tests derive from this one.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

#ifndef CORVEL_BINARY
#error CORVEL_BINARY names the interpreter under test
#endif

inline std::string read_file(const std::string& name) {
    std::ifstream f(name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class PtyFixture : public ::testing::Test {
  protected:
    using Clock = std::chrono::steady_clock;

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
    }

    // Forks a child on a new terminal of cols by rows cells, in the working
    // directory wd, with TERM=xterm; there the child does what child() does
    // (which runs a program and does not come back).
    template <class Child>
    void fork_terminal(int cols, int rows, const std::string& wd, Child child) {
        struct winsize ws = {};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        pid = forkpty(&master, nullptr, nullptr, &ws);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(wd.c_str()) != 0)
                _exit(126);
            setenv("TERM", "xterm", 1);
            child();
            _exit(127);
        }
    }

    // Runs the shell script (in which $CORVEL is the interpreter) on a new
    // terminal of cols by rows cells, in wd (the scratch directory if empty).
    void start_script(const std::string& script, int cols = 80, int rows = 25,
                      const std::string& wd = "") {
        fork_terminal(cols, rows, wd.empty() ? dir : wd, [&] {
            setenv("CORVEL", CORVEL_BINARY, 1);
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        });
    }

    // Where the bytes the program wrote go: into output, unless a fixture
    // draws them.
    virtual void take(const char* bytes, size_t n) { output.append(bytes, n); }

    // Takes in what was written; false at end of output.
    bool pump(int timeout_ms) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return true;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return false;
        take(buf, size_t(n));
        return true;
    }
    // Takes in what is still there to read, up to the end of output.
    void drain() {
        while (pump(50)) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0)
                break;
        }
    }

    bool terminal_raw() {
        struct termios t;
        return tcgetattr(master, &t) == 0 && !(t.c_lflag & (ECHO | ICANON));
    }

    // Waits until the terminal has been raw (cooked) for quiet_ms, the
    // output quiet meanwhile: the interpreter waits for a key (or is busy).
    void wait_for(bool raw, int quiet_ms = 150) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        auto since = Clock::now();
        while (Clock::now() < deadline) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                if (!pump(0))
                    return;
                since = Clock::now();
                continue;
            }
            if (terminal_raw() != raw)
                since = Clock::now();
            else if (Clock::now() - since > std::chrono::milliseconds(quiet_ms))
                return;
        }
        ADD_FAILURE() << (raw ? "no key was awaited" : "the terminal stayed raw") << ": " << output;
    }
    // Until the interpreter waits for a key.
    void settle(int quiet_ms = 150) { wait_for(true, quiet_ms); }

    // Bytes in one write, as one key, or as typed while the interpreter is
    // busy (the terminal cooked).
    void send(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // One key (all its bytes in one write, as a terminal sends them) once a
    // key is awaited.
    void key(const std::string& bytes) {
        settle();
        send(bytes);
    }
    // Characters, each once a key is awaited and then echoed by the editor
    // (its echo comes before the next one). The bytes of a UTF-8 character
    // go in one write, as a terminal sends them.
    void type(const std::string& text) {
        for (size_t i = 0; i < text.size();) {
            size_t n = 1;
            if (static_cast<unsigned char>(text[i]) >= 0xc0)
                while (i + n < text.size() &&
                       (static_cast<unsigned char>(text[i + n]) & 0xc0) == 0x80)
                    ++n;
            settle(20);
            ASSERT_EQ(write(master, text.data() + i, n), ssize_t(n));
            ASSERT_TRUE(pump(1000));
            i += n;
        }
    }

    // What the terminal's screen shows, for a fixture that draws it: the text
    // of row r (from 1), the cursor as (row, column), and the row on which
    // text starts, searched from the bottom (0 for none).
    virtual std::string row(int) {
        ADD_FAILURE() << "this fixture draws no screen";
        return "";
    }
    virtual std::pair<int, int> cursor() {
        ADD_FAILURE() << "this fixture draws no screen";
        return {0, 0};
    }
    virtual int find_row(const std::string&) {
        ADD_FAILURE() << "this fixture draws no screen";
        return 0;
    }

    // One step of a session at the terminal: text typed a character at a
    // time, then a key pressed times times (each once a key is awaited), and
    // then, once a key is awaited again, what the screen shows: rows, counted
    // from the line's first (0), with their text, and the cursor at row, col.
    struct Step {
        std::string text;
        std::string key;
        int times;
        std::vector<std::pair<int, std::string>> rows;
        int row, col;
    };
    // The line's first row is the one that starts with first once the first
    // step is done.
    void run_steps(const std::string& first, const std::vector<Step>& steps) {
        int r = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            type(s.text);
            for (int n = 0; n < s.times; ++n)
                key(s.key);
            settle();
            if (i == 0) {
                r = find_row(first);
                ASSERT_GT(r, 0) << "no row starts with " << first;
            }
            for (const auto& [dr, text] : s.rows)
                EXPECT_EQ(row(r + dr), text) << "step " << i << ", row " << dr;
            EXPECT_EQ(cursor(), std::make_pair(r + s.row, s.col)) << "step " << i;
        }
    }

    // The wait status of the child on the terminal, once it has ended, its
    // output all taken in.
    int wait_exit() {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            pump(20);
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                drain();
                return status;
            }
        }
        ADD_FAILURE() << "the shell did not end";
        return -1;
    }

    TempDir tmp;
    const std::string dir = tmp.path;
    std::string output;
    pid_t pid = -1;
    int master = -1;
};
