// Programs started from the interpreter on a real pseudo-terminal: whatever a
// program does to the terminal settings is undone when it ends, also when it
// is killed in raw mode, so neither the interpreter nor the next program
// inherits a broken terminal.
#include <gtest/gtest.h>

#include "pty_fixture.h"

namespace {

class PtyChild : public PtyFixture {
  protected:
    // A command line typed key by key, then Enter; returns once the
    // interpreter waits for the next key.
    void run(const std::string& line) {
        type(line + "\r");
        settle();
    }
};

// A program that makes the terminal raw and dies by SIGKILL, as an editor
// killed from elsewhere does: the next program finds the settings the
// interpreter started with, and so does the shell after it.
TEST_F(PtyChild, SettingsRestoredAfterAProgramKilledInRawMode) {
    start_script("stty -g > before; \"$CORVEL\"; echo $? > status; stty -g > after");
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
    start_script("stty -g > before; \"$CORVEL\"; echo $? > status; stty -g > after");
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
