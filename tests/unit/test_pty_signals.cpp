// Signals and Ctrl-C. On a pseudo-terminal, the interpreter runs as the
// foreground job of a small job-control shell of the test's own, which
// records the terminal settings before, whenever the interpreter stops, and
// after it ends, and continues it when it stops: Ctrl-C ends running
// scripts and not the interpreter, and the terminal is sane after every
// signal at the prompt, in pause and while a program runs. Without a
// terminal: what was written before a fatal signal is in the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void write_file(const std::string& name, const std::string& text) {
    std::ofstream(name) << text;
}

bool exists(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

// The process ignores the signal now (as the interpreter does SIGINT and
// SIGQUIT while a program runs).
bool ignores(pid_t pid, int sig) {
    std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("SigIgn:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1;
    return false;
}

// The wait status of the child, which is killed when it has not ended
// within a few seconds.
int wait_or_kill(pid_t child) {
    int status = 0;
    pid_t r = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while ((r = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(10));
    if (r == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "still running after the signal";
    }
    return status;
}

// The settings of the terminal on fd as text (those that make it sane or not).
std::string settings(int fd) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return "";
    std::ostringstream s;
    s << std::hex << t.c_iflag << ' ' << t.c_oflag << ' ' << t.c_cflag << ' ' << t.c_lflag;
    for (int i = 0; i < NCCS; ++i)
        s << ' ' << int(t.c_cc[i]);
    return s.str();
}

// The shell's side, in the terminal's session leader: the interpreter in a
// process group of its own in the foreground; "before", "stopped" and
// "after" get the settings, "pid" its process id, "status" its wait status.
[[noreturn]] void job_shell(const std::vector<std::string>& args) {
    signal(SIGTTOU, SIG_IGN);
    write_file("before", settings(0));
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        tcsetpgrp(0, getpid());
        signal(SIGTTOU, SIG_DFL);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(CORVEL_BINARY, argv.data());
        _exit(127);
    }
    setpgid(child, child);
    tcsetpgrp(0, child);
    write_file("pid", std::to_string(child));
    for (;;) {
        int status;
        if (waitpid(child, &status, WUNTRACED) < 0)
            _exit(1);
        tcsetpgrp(0, getpgrp());
        if (WIFSTOPPED(status)) {
            write_file("stopped", settings(0));
            tcsetpgrp(0, child);
            kill(-child, SIGCONT);
            continue;
        }
        write_file("after", settings(0));
        write_file("status", std::to_string(status));
        _exit(0);
    }
}

class PtySignals : public PtyFixture {
  protected:
    void TearDown() override {
        if (corvel > 0)
            kill(-corvel, SIGKILL);
        PtyFixture::TearDown();
    }

    // The interpreter with these arguments (after its name), on a new
    // terminal, in the scratch directory.
    void start(std::vector<std::string> args = {}) {
        args.insert(args.begin(), CORVEL_BINARY);
        fork_terminal(80, 25, dir, [&] { job_shell(args); });
        if (pid < 0)
            return;
        wait_file("pid");
        corvel = atoi(read_file(dir + "/pid").c_str());
        ASSERT_GT(corvel, 0);
    }

    // Until the file is in the scratch directory, the output taken in
    // meanwhile.
    void wait_file(const std::string& name) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!exists(dir + "/" + name) && Clock::now() < deadline)
            pump(10);
    }

    // Until the interpreter has written text (a script runs, say).
    void wait_output(const std::string& text) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (output.find(text) == std::string::npos && Clock::now() < deadline)
            pump(10);
        ASSERT_NE(output.find(text), std::string::npos) << output;
    }

    // The interpreter's wait status, once the shell has it.
    int wait_end() {
        wait_file("status");
        drain();
        corvel = -1;
        const std::string s = read_file(dir + "/status");
        EXPECT_FALSE(s.empty()) << "the interpreter did not end: " << output;
        return s.empty() ? -1 : atoi(s.c_str());
    }

    void expect_sane(const std::string& file) {
        const std::string before = read_file(dir + "/before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(read_file(dir + "/" + file), before) << file;
    }

    void script(const std::string& name, const std::string& text) {
        write_file(dir + "/" + name, text);
    }

    const std::string prompt = dir + ">";
    pid_t corvel = -1;
};

const std::string loop = "@echo off\necho looping\n:a\ngoto a\n";

// Ctrl-C typed while a nested script loops: both end at once, the prompt
// comes back in column 1, and the aliases, variables and history are kept.
TEST_F(PtySignals, CtrlCEndsRunningScriptsAndKeepsTheState) {
    script("outer.bat", "@echo off\ncall inner\necho not reached\n");
    script("inner.bat", loop);
    start();
    type("alias ll=echo kept\r");
    type("set v=val\r");
    type("outer\r");
    wait_output("looping");
    send("\x03");
    settle();
    const size_t c = output.rfind("^C");
    ASSERT_NE(c, std::string::npos) << output;
    EXPECT_EQ(output.substr(c), "^C\r\n" + prompt);
    EXPECT_EQ(output.find("not reached"), std::string::npos);
    type("ll\r");
    type("echo %v%\r");
    settle();
    EXPECT_NE(output.find("\r\nkept\r\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\r\nval\r\n"), std::string::npos) << output;
    const size_t before_up = output.size();
    for (int i = 0; i < 3; ++i) { // the third line back
        settle();
        send("\x1b[A"); // a key's bytes in one write
    }
    settle();
    EXPECT_NE(output.find("outer", before_up), std::string::npos) << output;
    send("\x1b");
    type("\rexit\r");
    EXPECT_EQ(wait_end(), 130 << 8); // the status of the interrupt
    expect_sane("after");
}

// Under /C the interpreter then ends, with status 130.
TEST_F(PtySignals, CtrlCEndsSlashC) {
    script("s.bat", loop);
    start({"/C", "s"});
    wait_output("looping");
    send("\x03");
    const int status = wait_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    expect_sane("after");
}

// A program that touches "running" and then sleeps.
const std::string sleeper = "/bin/sh -c \"touch running; sleep 5\"";

class PtyCtrlC : public PtySignals {
  protected:
    // Ctrl-C once the line of a script under /C runs: the scripts end, and the
    // interpreter with status 130.
    void ctrl_c_ends_the_scripts(const std::string& line) {
        script("s.bat", "@echo off\n" + line + "\necho not reached\n");
        start({"/C", "s"});
        wait_file("running");
        send("\x03");
        const int status = wait_end();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
        EXPECT_EQ(output.find("not reached"), std::string::npos);
        expect_sane("after");
    }
};

// A program that Ctrl-C ends inside a script ends the scripts too.
TEST_F(PtyCtrlC, CtrlCEndingAProgramEndsTheScripts) {
    ctrl_c_ends_the_scripts(sleeper);
}

// Ctrl-C while a pipeline runs ends every stage, and in a script the
// scripts too; at the prompt the interpreter goes on, with the terminal as
// it was, also after a stage that left it raw.
TEST_F(PtyCtrlC, CtrlCEndsAPipelineAndTheScripts) {
    ctrl_c_ends_the_scripts(sleeper + " | /bin/cat | /bin/cat");
}

TEST_F(PtySignals, CtrlCEndsAPipelineAtThePrompt) {
    script("s.bat", "@echo off\necho in the script\n" + sleeper + "\n");
    start();
    type("/bin/stty raw -echo | s | /bin/cat\r");
    wait_file("running");
    send("\x03");
    settle();
    type("echo alive\r");
    settle();
    EXPECT_NE(output.find("\r\nalive\r\n"), std::string::npos) << output;
    type("exit\r");
    EXPECT_EQ(wait_end(), 130 << 8); // the last stage's, which Ctrl-C ended
    expect_sane("after");
}

// In pause, also in a script, Ctrl-C is a key; SIGINT from elsewhere in a
// script's pause ends the pause and the scripts.
TEST_F(PtySignals, CtrlCInPauseIsAKey) {
    script("s.bat", "@echo off\npause\necho after pause\n");
    start({"/C", "s"});
    settle();
    type("\x03");
    EXPECT_EQ(wait_end(), 0);
    EXPECT_NE(output.find("after pause"), std::string::npos) << output;
}
TEST_F(PtySignals, SigintInAScriptsPauseEndsTheScripts) {
    script("s.bat", "@echo off\npause\necho not reached\n");
    start({"/C", "s"});
    settle();
    kill(corvel, SIGINT);
    const int status = wait_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_EQ(output.find("not reached"), std::string::npos);
    expect_sane("after");
}

// Every signal in every place: the terminal is as it was whenever the
// interpreter is stopped and after it has ended.
enum class Place { prompt, pause, program };
enum class Outcome { killed, lives }; // by the signal, or goes on (then exit)
struct SignalCase {
    const char* name;
    int sig;
    bool to_group; // as the terminal sends it (to the foreground job)
    Place place;
    Outcome outcome;
    bool stops;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class PtySane : public PtySignals, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(PtySane, TerminalComesBackSane) {
    const SignalCase& c = GetParam();
    start();
    settle();
    if (c.place == Place::pause) {
        type("pause\r");
        settle();
    } else if (c.place == Place::program) {
        // Raw, as an editor has it.
        type("/bin/sh -c \"stty raw -echo; touch running; sleep 1\"\r");
        wait_file("running");
    }
    ASSERT_EQ(kill(c.to_group ? -corvel : corvel, c.sig), 0);
    if (c.outcome == Outcome::lives) {
        settle();
        if (c.place == Place::pause)
            type("x");
        type("exit\r");
    }
    const int status = wait_end();
    if (c.outcome == Outcome::killed)
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    else
        EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(exists(dir + "/stopped"), c.stops);
    if (c.stops)
        expect_sane("stopped");
    expect_sane("after");
}

// SIGTERM and SIGCONT come from elsewhere; the others as the terminal sends
// them. SIGINT while a program runs from the prompt ends only the program.
INSTANTIATE_TEST_SUITE_P(
    Signals, PtySane,
    ::testing::Values(
        SignalCase{"TermAtPrompt", SIGTERM, false, Place::prompt, Outcome::killed, false},
        SignalCase{"TermInPause", SIGTERM, false, Place::pause, Outcome::killed, false},
        SignalCase{"TermInProgram", SIGTERM, false, Place::program, Outcome::killed, false},
        SignalCase{"HupAtPrompt", SIGHUP, true, Place::prompt, Outcome::killed, false},
        SignalCase{"HupInPause", SIGHUP, true, Place::pause, Outcome::killed, false},
        SignalCase{"HupInProgram", SIGHUP, true, Place::program, Outcome::killed, false},
        SignalCase{"IntAtPrompt", SIGINT, true, Place::prompt, Outcome::killed, false},
        SignalCase{"IntInPause", SIGINT, true, Place::pause, Outcome::killed, false},
        SignalCase{"IntInProgram", SIGINT, true, Place::program, Outcome::lives, false},
        SignalCase{"TstpAtPrompt", SIGTSTP, true, Place::prompt, Outcome::lives, true},
        SignalCase{"TstpInPause", SIGTSTP, true, Place::pause, Outcome::lives, true},
        SignalCase{"TstpInProgram", SIGTSTP, true, Place::program, Outcome::lives, true},
        SignalCase{"ContAtPrompt", SIGCONT, false, Place::prompt, Outcome::lives, false},
        SignalCase{"ContInPause", SIGCONT, false, Place::pause, Outcome::lives, false},
        SignalCase{"ContInProgram", SIGCONT, false, Place::program, Outcome::lives, false}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// Killed while its output goes to a file: what it wrote is there. (SIGINT
// ends the running script instead, and /C then ends with status 130.)
struct FlushCase {
    const char* name;
    int sig;
};

void PrintTo(const FlushCase& c, std::ostream* os) {
    *os << c.name;
}

// Without a terminal: the interpreter on s.bat in dir (/C s), its standard
// input /dev/null, the rest of its streams as redirect() sets them up in the
// child.
template <class Redirect> pid_t start_s_bat(const std::string& dir, Redirect redirect) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        redirect();
        execl(CORVEL_BINARY, CORVEL_BINARY, "/C", "s", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

class KilledRedirected : public ::testing::TestWithParam<FlushCase> {};

TEST_P(KilledRedirected, TheFileHoldsWhatWasWritten) {
    TempDir tmp;
    const std::string dir = tmp.path;
    write_file(dir + "/s.bat", "@echo off\necho one\necho two\n/bin/touch started\n:a\ngoto a\n");
    const pid_t child = start_s_bat(dir, [] {
        const int out = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        signal(SIGINT, SIG_DFL);
        const struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core); // SIGQUIT
    });
    ASSERT_GE(child, 0);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Once the program has ended (SIGINT and SIGQUIT are ignored while it
    // runs): the newline after it may or may not have been written by then.
    while ((!exists(dir + "/started") || ignores(child, SIGQUIT)) && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(kill(child, GetParam().sig), 0);
    const int status = wait_or_kill(child);
    std::string out = read_file(dir + "/out");
    if (GetParam().sig == SIGINT) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n'); // from the console
        out.pop_back();
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().sig) << status;
    }
    EXPECT_TRUE(out == "one\ntwo\n" || out == "one\ntwo\n\n") << out;
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledRedirected,
                         ::testing::Values(FlushCase{"Term", SIGTERM}, FlushCase{"Hup", SIGHUP},
                                           FlushCase{"Quit", SIGQUIT}, FlushCase{"Int", SIGINT}),
                         [](const ::testing::TestParamInfo<FlushCase>& info) {
                             return info.param.name;
                         });

// Killed while it waits to write into a pipe that nobody reads: it ends.
TEST(KilledBlocked, AReaderThatStoppedCannotKeepItAlive) {
    TempDir tmp;
    const std::string dir = tmp.path;
    write_file(dir + "/s.bat", "@echo off\n:a\necho a line that fills the pipe\ngoto a\n");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t child = start_s_bat(dir, [&] {
        dup2(p[1], 1);
        close(p[0]);
    });
    ASSERT_GE(child, 0);
    close(p[1]);
    std::this_thread::sleep_for(milliseconds(300)); // the pipe is full by now
    ASSERT_EQ(kill(child, SIGTERM), 0);
    const int status = wait_or_kill(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    close(p[0]);
}

} // namespace
