// Starting programs: arguments, environment, status, and failures to start.
#include <errno.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "rt.h"
#include "temp_dir.h"

namespace {

// Small shell scripts written to a scratch directory are started through rt::spawnv, and their
// exit codes carry the findings back to the test. The whole argument text goes in as one string,
// which the layer splits; a null one ends the list after the program's name. The result is the
// exit status, 128 plus the signal's number, or -1 with errno set when nothing started.
int run(const std::string& path, const char* param = nullptr) {
    const char* const argv[] = {path.c_str(), param, nullptr};
    return rt::spawnv(rt::p_wait, path.c_str(), argv);
}

TEST(RtSpawn, ExitStatusAndSignals) {
    TempDir tmp;
    const struct {
        const char* script;
        int want;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -TERM $$", 128 + SIGTERM},
        // The interpreter ignores SIGINT while it waits; the program must not.
        {"kill -INT $$", 128 + SIGINT},
        {"kill -QUIT $$", 128 + SIGQUIT},
    };
    for (const auto& c : cases) {
        const std::string p = tmp.file("prog", std::string("#!/bin/sh\n") + c.script + "\n", 0755);
        EXPECT_EQ(run(p), c.want) << c.script;
    }
}

TEST(RtSpawn, ArgumentsAndEnvironment) {
    TempDir tmp;
    // Exits with the argument count when its arguments joined by "|" equal
    // $EXPECT and the C library's own environment did not reach the program.
    const std::string p = tmp.file("args.com",
                                   "#!/bin/sh\n"
                                   "[ -z \"$RTS_LIBC_ONLY\" ] || exit 98\n"
                                   "IFS='|'\n"
                                   "[ \"$*\" = \"$EXPECT\" ] || exit 99\n"
                                   "exit $#\n",
                                   0755);
    ::setenv("RTS_LIBC_ONLY", "1", 1);
    ASSERT_EQ(rt::putenv("EXPECT=a|b c|d"), 0);
    // Blanks and tabs separate, and quotes group and are dropped: a, b c and d arrive, join to a|b
    // c|d and give 3.
    EXPECT_EQ(run(p, "a  \"b c\"\td"), 3);
    ASSERT_EQ(rt::putenv("EXPECT="), 0);
    EXPECT_EQ(run(p), 0);
    // Blanks alone make no argument; an empty one would still match $EXPECT but exit with 1.
    EXPECT_EQ(run(p, "   "), 0);
}

TEST(RtSpawn, NameMatchedCaseBlindWithBackslashes) {
    TempDir tmp;
    tmp.dir("Bin");
    tmp.file("Bin/Seven", "#!/bin/sh\nexit 7\n", 0755);
    EXPECT_EQ(run(tmp.path + "\\BIN\\SEVEN"), 7);
}

TEST(RtSpawn, FailuresToStart) {
    TempDir tmp;
    tmp.dir("dir.com");
    tmp.file("noperm.com", "#!/bin/sh\nexit 0\n", 0644);
    tmp.file("garbage.com", "this is not a program\n", 0755);
    const struct {
        const char* name;
        int err;
    } cases[] = {
        {"missing.com", ENOENT},
        {"dir.com", EACCES},
        {"noperm.com", EACCES},
        {"garbage.com", ENOEXEC}, // never handed to a shell instead
    };
    for (const auto& c : cases) {
        // Two rows in a row expect EACCES, so a value left by the first must not satisfy the
        // second.
        errno = 0;
        EXPECT_EQ(run(tmp.at(c.name)), -1) << c.name;
        EXPECT_EQ(errno, c.err) << c.name;
    }
}

TEST(RtSpawn, SignalHandlingIsRestoredAfterwards) {
    TempDir tmp;
    struct sigaction mine = {}, before, after;
    // A handler of the test's own differs from both SIG_IGN and SIG_DFL, so either one left behind
    // would show.
    mine.sa_handler = [](int) {};
    sigemptyset(&mine.sa_mask);
    ::sigaction(SIGINT, &mine, &before);
    // Not an assertion, which would return on failure before the earlier handling is put back.
    EXPECT_EQ(run(tmp.file("p", "#!/bin/sh\nexit 0\n", 0755)), 0);
    ::sigaction(SIGINT, &before, &after);
    EXPECT_EQ(after.sa_handler, mine.sa_handler);
}

} // namespace
