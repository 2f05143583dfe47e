// How process_line splits a line into command word, parameters and label.
#include <gtest/gtest.h>

#include <string>

#include "corvel.h"

namespace {

struct SplitCase {
    const char* line;
    const char* command;
    const char* parameters;
    const char* label;
    bool local_echo;
};

BATCH_FILE make_context(const char* line) {
    BATCH_FILE b;
    memset(&b, 0, sizeof b);
    b.input = rt::std_in();
    b.output = rt::std_out();
    b.flags.echo = 1;
    b.flags.can_exit = 1;
    copy_str(b.command_line, line);
    return b;
}

} // namespace

// With no aliases defined, alias expansion only removes leading white space and
// lower-cases the first word of the line: a label that is the first word
// arrives in lower case, one further on keeps its case.
TEST(ProcessLine, SplitsCommandParametersAndLabel) {
    const std::string long_label(30, 'L');
    const std::string long_line = ":" + long_label + " rem x";
    const SplitCase cases[] = {
        {"ECHO Hello World", "echo", "Hello World", "", false},
        {":End", "", "", "end", false},
        {":loop echo hi", "echo", "hi", "loop", false},
        {"done: echo hi", "echo", "hi", "done", false},
        {"c:", "", "", "c", false},
        {": x y", "x", "y", "", false},
        {"@Echo off", "echo", "off", "", true},
        {"echo,hi", "echo", ",hi", "", false},
        {"   spaced   out   ", "spaced", "out", "", false},
        {"\t TAB first", "tab", "first", "", false},
        {"@ x", "", "x", "", true},
        {"@", "", "", "", true},
        {"x:y z", "x:y", "z", "", false},
        {":a B: Run this", "run", "this", "B", false},
        {":lbl @Quiet p", "quiet", "p", "lbl", true},
        {"", "", "", "", false},
        {long_line.c_str(), "rem", "x", "llllllllllllllllllllllll", false},
    };
    for (const auto& c : cases) {
        BATCH_FILE b = make_context(c.line);
        process_line(&b);
        EXPECT_STREQ(b.command, c.command) << "line '" << c.line << "'";
        EXPECT_STREQ(b.parameters, c.parameters) << "line '" << c.line << "'";
        EXPECT_STREQ(b.label, c.label) << "line '" << c.line << "'";
        EXPECT_EQ(bool(b.flags.local_echo), c.local_echo) << "line '" << c.line << "'";
    }
}

TEST(ProcessLine, KeepsTheLineAndClearsTheLastLabel) {
    BATCH_FILE b = make_context("@ECHO  a ");
    copy_str(b.label, "old");
    process_line(&b);
    EXPECT_STREQ(b.command_line, "@echo  a ");
    EXPECT_STREQ(b.label, "");
    copy_str(b.command_line, "plain");
    process_line(&b);
    EXPECT_FALSE(b.flags.local_echo);
}

// A full line of 127 characters whose first word fills it: every field stays
// within its array and the label is cut to 24 characters.
TEST(ProcessLine, LongWordsStayInsideTheFields) {
    const std::string word(126, 'w');
    BATCH_FILE b = make_context((word + ":").c_str());
    process_line(&b);
    EXPECT_EQ(std::string(b.label), std::string(24, 'w'));
    EXPECT_STREQ(b.command, "");
    EXPECT_STREQ(b.parameters, "");
    EXPECT_EQ(b.prompt[0], 0);
}

// Only a line that is one word of a drive letter and a colon changes the
// drive; it still carries the letter as its label.
TEST(ProcessLine, MarksALineOfADriveLetterAndAColon) {
    const struct {
        const char* line;
        bool drive;
        const char* command;
        const char* label;
    } cases[] = {
        {"c:", true, "", "c"},       {"D:", true, "", "d"},   {"  e:  ", true, "", "e"},
        {"*Z:", true, "", "Z"},      {":c", false, "", "c"},  {":c:", false, "", "c:"},
        {"c: x", false, "x", "c"},   {"c:,", false, "", "c"}, {"@c:", false, "", "@c"},
        {"cd:", false, "", "cd"},    {"1:", false, "", "1"},  {":x c:", false, "", "c"},
        {"c:\\", false, "c:\\", ""}, {"", false, "", ""},
    };
    for (const auto& c : cases) {
        BATCH_FILE b = make_context(c.line);
        process_line(&b);
        EXPECT_EQ(bool(b.flags.drive_line), c.drive) << "line '" << c.line << "'";
        EXPECT_STREQ(b.command, c.command) << "line '" << c.line << "'";
        EXPECT_STREQ(b.label, c.label) << "line '" << c.line << "'";
    }
}
