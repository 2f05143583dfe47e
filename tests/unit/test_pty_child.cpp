// Programs started from the interpreter on a real pseudo-terminal: whatever a
// program does to the terminal settings is undone when it ends, also when it
// is killed in raw mode, so neither the interpreter nor the next program
// inherits a broken terminal.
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

class PtyChild : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvel-ptychild-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
        ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }

    // Runs the shell script (in which $CORVEL is the interpreter) on a new
    // terminal, in the scratch directory.
    void start(const std::string& script) {
        struct winsize ws = {};
        ws.ws_col = 80;
        ws.ws_row = 25;
        pid = forkpty(&master, nullptr, nullptr, &ws);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            setenv("CORVEL", CORVEL_BINARY, 1);
            setenv("TERM", "xterm", 1);
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Takes in what was written; false at end of output.
    bool pump(int timeout_ms) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return true;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return false;
        output.append(buf, size_t(n));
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

    // A command line typed key by key, then Enter; returns once the
    // interpreter waits for the next key.
    void run(const std::string& line) {
        for (const char c : line + "\r") {
            settle(20);
            ASSERT_EQ(write(master, &c, 1), 1);
            ASSERT_TRUE(pump(1000));
        }
        settle();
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

    std::string dir;
    std::string output;
    pid_t pid = -1;
    int master = -1;
};

// A program that makes the terminal raw and dies by SIGKILL, as an editor
// killed from elsewhere does: the next program finds the settings the
// interpreter started with, and so does the shell after it.
TEST_F(PtyChild, SettingsRestoredAfterAProgramKilledInRawMode) {
    start("stty -g > before; \"$CORVEL\"; echo $? > status; stty -g > after");
    run("/bin/sh -c \"stty raw -echo -isig; kill -KILL $$\"");
    run("/bin/sh -c \"stty -g > between\"");
    run("exit");
    EXPECT_EQ(wait_exit(), 0);
    const std::string before = read_file(dir + "/before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(read_file(dir + "/between"), before);
    EXPECT_EQ(read_file(dir + "/after"), before);
    EXPECT_EQ(read_file(dir + "/status"), "0\n"); // the last program succeeded
    EXPECT_NE(output.find("/bin/sh: Killed"), std::string::npos) << output;
}

// A program that changes a setting and ends normally: the change does not
// outlast it either.
TEST_F(PtyChild, SettingsRestoredAfterAProgramThatEndsNormally) {
    start("stty -g > before; \"$CORVEL\"; echo $? > status; stty -g > after");
    run("/bin/sh -c \"stty -echo -icanon; exit 3\"");
    run("/bin/sh -c \"stty -g > between; exit 5\"");
    run("exit");
    EXPECT_EQ(wait_exit(), 0);
    const std::string before = read_file(dir + "/before");
    EXPECT_EQ(read_file(dir + "/between"), before);
    EXPECT_EQ(read_file(dir + "/after"), before);
    EXPECT_EQ(read_file(dir + "/status"), "5\n");
}

} // namespace
