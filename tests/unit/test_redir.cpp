// The redirection scan, rule by rule (src/redir.cpp states them), and the
// device names NUL and CON.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "corvel.h"
#include "rtcommon.h"

namespace {

// What the scan makes of a stage: its text without the redirections, then
// each redirection as HANDLE, operator and name; "first" when 2>&1 acts
// before the last >, "|N" for the next stage's start, "bad", "empty".
std::string scan(const char* text) {
    char out[line_size];
    STAGE st;
    scan_stage(text, out, &st);
    std::string s = out;
    static const char* const ops[] = {"", "<", ">", ">>", ">&"};
    for (int h = 0; h < 3; ++h) {
        const REDIRECTION& r = st.handle[h];
        if (r.how != redirect_none)
            s += " " + std::to_string(h) + ops[r.how] + std::string(r.name, r.len);
    }
    if (st.error_first)
        s += " first";
    if (st.next)
        s += " |" + std::to_string(st.next);
    if (st.bad)
        s += " bad";
    if (st.empty)
        s += " empty";
    return s;
}

TEST(Redirections, TheScanRules) {
    const struct {
        const char* line;
        const char* want;
    } cases[] = {
        // The forms, with blanks around the operator or without; each taken
        // out with the blanks before it, the blanks after the name kept.
        {"echo hi > f", "echo hi 1>f"},
        {"echo hi>f", "echo hi 1>f"},
        {"echo hi >f there", "echo hi there 1>f"},
        {">f echo hi", " echo hi 1>f"},
        {"echo a >> f", "echo a 1>>f"},
        {"sort<in>out", "sort 0<in 1>out"},
        {"cmd 1> o 2> e", "cmd 1>o 2>e"},
        {"cmd 1>> o 2>> e", "cmd 1>>o 2>>e"},
        // A 1 or a 2 is the operator's only at the start of a word.
        {"echo a2>f", "echo a2 1>f"},
        {"echo 2>f", "echo 2>f"},
        {"x|2>f", "x |2"},
        // 2>&1: where standard output goes at that point.
        {"cmd 2>&1", "cmd 2>&&1"},
        {"cmd > o 2>&1", "cmd 1>o 2>&&1"},
        {"cmd 2>&1 > o", "cmd 1>o 2>&&1 first"},
        {"cmd 2>&1 2> e > o", "cmd 1>o 2>e"},
        {"cmd 2>>&1", "cmd 2>>&1"},
        // Of one kind the last counts.
        {"echo x > a > b", "echo x 1>b"},
        {"x < a < b", "x 0<b"},
        // Names: a quote closes a quoted one; a blank or an operator ends
        // another; an operator without one is bad.
        {"echo > \"my file\" x", "echo x 1>my file"},
        {"echo > \"open", "echo 1>open"},
        {"echo >a\"b c\"", "echo c\" 1>a\"b"},
        {"x>a<b", "x 0<b 1>a"},
        {"echo >", "echo 1> bad"},
        {"echo > \"\"", "echo 1> bad"},
        {"echo >>> f", "echo 1>f bad"},
        {"echo > | x", "echo 1> |8 bad"},
        // Outside double quotes only; the quotes stay.
        {"echo \"a>b\" \"c|d\"", "echo \"a>b\" \"c|d\""},
        {"echo \"a\"> f", "echo \"a\" 1>f"},
        // Stages.
        {"a | b", "a  |3"},
        {"| b", " |1 empty"},
        {"> f", " 1>f empty"},
        // Not scanned: rem and goto lines, a label line, what set and alias
        // define after "=".
        {"rem a > b | c", "rem a > b | c"},
        {"@REM a>x", "@REM a>x"},
        {"rem>x", "rem 1>x"}, // the command word is rem>x, as the split takes it
        {"goto a>b", "goto a>b"},
        {"  :a > b", "  :a > b"},
        {"set x=a>b|c", "set x=a>b|c"},
        {"set > f", "set 1>f"},
        {"set>f", "set 1>f"},
        {"alias ll=ls -l | more", "alias ll=ls -l | more"},
        {"alias | more", "alias  |7"},
        {"remark > f", "remark 1>f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan(c.line), c.want) << "[" << c.line << "]";
}

TEST(Redirections, DeviceNames) {
    const struct {
        const char* name;
        const char* device;
    } cases[] = {
        {"nul", "NUL"},       {"NUL", "NUL"},       {"Nul:", "NUL"},   {"nul.txt", "NUL"},
        {"nul.", "NUL"},      {"con", "CON"},       {"CON:", "CON"},   {"con.x", "CON"},
        {"null", nullptr},    {"nu", nullptr},      {"", nullptr},     {"nul:x", nullptr},
        {"nul.a/b", nullptr}, {"sub/nul", nullptr}, {"prn", "PRN"},    {"xcon", nullptr},
        {"Aux", "AUX"},       {"com1", "COM1"},     {"COM4:", "COM4"}, {"com5", nullptr},
        {"lpt3.txt", "LPT3"}, {"lpt0", nullptr},    {"com", nullptr},  {"con1", nullptr},
    };
    for (const auto& c : cases) {
        const char* got = rt_common::device_name(c.name);
        EXPECT_STREQ(got ? got : "(none)", c.device ? c.device : "(none)") << c.name;
    }
}

} // namespace

// A line holds an operator wherever it stands, and bytes after the line's end
// (what a longer line before left in the array) do not count.
TEST(Redirections, OperatorsAnywhereInTheLine) {
    for (const char op : {'<', '>', '|'}) {
        for (int at = 0; at < line_size - 1; ++at) {
            BATCH_FILE b;
            memset(&b, 0, sizeof b);
            memset(b.command_line, 'x', line_size - 1);
            b.command_line[at] = op;
            scan_line(&b);
            EXPECT_TRUE(b.flags.redirects) << op << " at " << at;
            memset(b.command_line, '~', line_size - 1); // '~' is next to them in bits
            b.command_line[at] = 0;
            b.command_line[line_size - 2] = op;
            scan_line(&b);
            EXPECT_EQ(b.flags.redirects, at == line_size - 2) << op << " after the end at " << at;
        }
    }
}
