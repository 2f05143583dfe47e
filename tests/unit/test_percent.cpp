// Parameter words and % expansion of a command line.
#include <gtest/gtest.h>

#include <string>

#include "corvel.h"

namespace {

// Words count from 1 and only a space separates them, so a comma or a tab stays inside a word. A
// blank after the last word opens one more, empty word: "one two " has a word 3, which is "", but
// no word 4. The empty text has no word 1, while three blanks do.
TEST(GetParam, SelectsBlankSeparatedWords) {
    struct Case {
        const char* text;
        int n;
        const char* word; // nullptr: no such word
    } cases[] = {
        {"one two", 1, "one"},    {"one two", 2, "two"},    {"one two", 3, nullptr},
        {"one two", 0, nullptr},  {"one two", -1, nullptr}, {"one two ", 3, ""},
        {"one two ", 4, nullptr}, {"a,b c", 1, "a,b"},      {"   lead  x", 1, "lead"},
        {"   lead  x", 2, "x"},   {"", 1, nullptr},         {"   ", 1, ""},
        {"   ", 2, nullptr},      {"a\tb c", 1, "a\tb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' word " + std::to_string(c.n));
        const char* got = get_param(c.text, c.n);
        // A missing word is a null pointer and an empty word is "", so the two need separate
        // checks.
        if (!c.word)
            EXPECT_EQ(got, nullptr);
        else
            EXPECT_STREQ(got, c.word);
    }
}

TEST(GetParam, LongWordIsCutToTheBuffer) {
    const std::string word(line_size + 72, 'w');
    const char* got = get_param(word.c_str(), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), std::string(line_size - 1, 'w'));
}

// The check looks for a character that is not a digit, so the empty string passes; signs and
// blanks fail, and so does a null pointer.
TEST(IsNumber, DigitsOnly) {
    EXPECT_EQ(is_number("007"), 1);
    EXPECT_EQ(is_number(""), 1);
    EXPECT_EQ(is_number("1x"), 0);
    EXPECT_EQ(is_number("-1"), 0);
    EXPECT_EQ(is_number(" 1"), 0);
    EXPECT_EQ(is_number(nullptr), 0);
}

// The line always lives in a line_size array; the guard bytes after it must
// survive every expansion.
struct Line {
    char text[line_size];
    // Two char arrays have no padding between them, so the first byte written past text lands
    // here.
    char guard[16];
};

std::string expand(const std::string& line, const char* args) {
    Line l;
    // The fill also covers text, so bytes after the line's terminator are not zero by luck.
    memset(&l, 0x5a, sizeof l);
    EXPECT_LT(line.size(), size_t(line_size));
    copy_str(l.text, line.c_str());
    // Expansion happens in place: success is reported by returning the caller's own pointer.
    EXPECT_EQ(parse_string(l.text, args), l.text);
    for (char g : l.guard)
        EXPECT_EQ(g, 0x5a) << "written past the line";
    EXPECT_LT(strlen(l.text), size_t(line_size));
    return l.text;
}

class ParseString : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(rt::putenv("CVT_PATH=/bin:/usr/bin"), 0);
        ASSERT_EQ(rt::putenv("CVT_PCT=50%1"), 0);
        ASSERT_EQ(rt::putenv("CVT_EMPTY="), 0);
        ASSERT_EQ(rt::putenv("1X=numeric"), 0);
        ASSERT_EQ(rt::putenv("cvt_lower=hidden"), 0);
        // Longer than a value may be.
        ASSERT_EQ(rt::putenv(("CVT_LONG=" + std::string(rt::value_chars + 74, 'L')).c_str()), 0);
    }
};

TEST_F(ParseString, Table) {
    struct Case {
        const char* line;
        const char* args;
        const char* out;
    } cases[] = {
        {"echo %1 and %2", "s one two", "echo one and two"},
        {"copy %1.txt", "s one two", "copy one.txt"},
        {"x%1%%2%y", "s one two", "xonetwoy"},
        {"%1%2", "s one two", "one2"},
        {"%2%1", "s one two", "two1"},
        {"%01", "s one two", "one"},
        {"a %3 b", "s one two", "a  b"},
        {"%3", "s a b ", ""},
        {"[%4%]", "s a b ", "[]"},
        {"[%4]", "s a b ", "[]"}, // "]" ends the name
        // Each of " = [ ] ( ) < > | and tab ends a name, as a blank does.
        {"\"%1\" [%1] (%1)", "s one two", "\"one\" [one] (one)"},
        {"%1==x x%1==xone", "s one two", "one==x xone==xone"},
        {"%1>f <%2|%1", "s one two", "one>f <two|one"},
        {"%1\t%2", "s one two", "one\ttwo"},
        // %0 is the script's name, the first word; at the console there is none.
        {"%0", "s one two", "s"},
        {"%0", "", ""},
        // %% is one percent sign, not scanned again.
        {"a%%b", "s one two", "a%b"},
        {"%%1 %%%1 %%%%", "s one", "%1 %one %%"},
        {"end%", "s one two", "end"},
        {"a % b", "s one two", "a  b"},
        {"%1", "", ""},
        {"%1", "s", ""},
        {"%99999999999999999999", "s one two", ""},
        {"%2147483648", "s one two", ""},
        {"%cvt_path%", "", "/bin:/usr/bin"},
        {"%CVT_PATH%", "", "/bin:/usr/bin"},
        {"%Cvt_Path", "", "/bin:/usr/bin"},
        {"%CVT_PATH%\\x", "", "/bin:/usr/bin\\x"},
        {"%CVT_PATH/x", "", "/bin:/usr/bin/x"},
        {"(%cvt_empty%)", "", "()"},
        {"%cvt_nosuch%x", "", "x"},
        {"%cvt_lower%", "", ""},
        {"%1x", "s one", "numeric"},
        {"%1X%", "s one", "numeric"},
        // A value's own % signs stay, and the next reference still expands.
        {"%cvt_pct%%1", "s one", "50%1one"},
        {"%cvt_pct%%cvt_pct%", "", "50%150%1"},
        // Every delimiter ends a name and stays in the line.
        {"%1 %1%%1\\%1/%1+%1-%1,%1.%1;%1`%1'", "s w", "w ww\\w/w+w-w,w.w;w`w'"},
        {"no refs here", "s one", "no refs here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.line + "' with '" + c.args + "'");
        EXPECT_EQ(expand(c.line, c.args), c.out);
    }
}

TEST_F(ParseString, VariableCanSupplyTheCommandWord) {
    ASSERT_EQ(rt::putenv("CVT_CMD=echo"), 0);
    EXPECT_EQ(expand("%cvt_cmd% hi", ""), "echo hi");
}

// What does not fit is not cut: the line is emptied and the result is null.
std::string refused(const std::string& line, const char* args) {
    Line l;
    memset(&l, 0x5a, sizeof l);
    copy_str(l.text, line.c_str());
    EXPECT_EQ(parse_string(l.text, args), nullptr);
    for (char g : l.guard)
        EXPECT_EQ(g, 0x5a) << "written past the line";
    return l.text;
}

// The limits are the platform's: a line of rt::line_chars characters (127 on
// DOS), a value of rt::value_chars (126 on DOS).
TEST_F(ParseString, WhatDoesNotFitIsRefusedWhole) {
    const std::string third((rt::line_chars - 1) / 2 - 3, 'a'); // two fit, not three
    const std::string third_args = "s " + third;
    const struct {
        std::string line;
        const char* args;
    } cases[] = {
        {"%CVT_LONG%", ""},                                     // a value too long
        {"echo %CVT_LONG%", ""},                                // ... anywhere in the line
        {std::string(100, 'x') + "%CVT_LONG%b", ""},            // and after text
        {std::string(rt::line_chars - 2, 'x') + "%1", "s abc"}, // a character too many
        {"%1 %1 %1", third_args.c_str()},                       // the third does not fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(refused(c.line, c.args), "");
    }
}

TEST_F(ParseString, WhatJustFitsIsExpanded) {
    const std::string full(rt::line_chars - 1, 'x');
    EXPECT_EQ(expand(full + "%", ""), full);
    const std::string front(rt::line_chars - 2, 'x');
    EXPECT_EQ(expand(front + "%1", "s ab"), front + "ab");
    const std::string half((rt::line_chars - 1) / 2, 'a');
    EXPECT_EQ(expand("%1 %1", ("s " + half).c_str()), half + " " + half);
    // The longest value, and after it as much text as the line holds.
    const std::string v(rt::value_chars, 'V');
    const std::string rest(rt::line_chars - rt::value_chars, 'x');
    ASSERT_EQ(rt::putenv(("CVT_MAX=" + v).c_str()), 0);
    EXPECT_EQ(expand("%CVT_MAX%", ""), v);
    EXPECT_EQ(expand("%CVT_MAX%" + rest, ""), v + rest);
    EXPECT_EQ(refused("%CVT_MAX%" + rest + "y", ""), "");
    // A value one longer is refused, even where the line would have room.
    ASSERT_EQ(rt::putenv(("CVT_OVER=" + v + "V").c_str()), 0);
    EXPECT_EQ(refused("%CVT_OVER%", ""), "");
}

// The rules over whole strings: each reference replaced in turn (%% by %, %N
// by word N + 1 of the argument text, whose first word is %0); a value of
// more than rt::value_chars characters, or one that would take the line (with
// the text not yet scanned) past rt::line_chars, refuses the line: false.
bool model(const std::string& line, const char* args, std::string& out) {
    const std::string delims = " %\\/+-,.;`'\"=[]()<>|\t";
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '%') {
            out += line[i++];
            continue;
        }
        ++i;
        std::string name;
        for (; i < line.size() && delims.find(line[i]) == std::string::npos; ++i)
            if (name.size() < size_t(rt::value_chars))
                name += line[i];
        std::string value;
        if (name.empty() && i < line.size() && line[i] == '%') {
            value = "%";
        } else if (name.find_first_not_of("0123456789") == std::string::npos) {
            if (name.size() < 10 && !name.empty())
                if (const char* w = get_param(args, std::stoi(name) + 1))
                    value = w;
        } else {
            for (char& c : name)
                c = char(toupper(static_cast<unsigned char>(c)));
            if (const char* v = rt::getenv(name.c_str()))
                value = v;
        }
        if (i < line.size() && line[i] == '%')
            ++i;
        if (value.size() > size_t(rt::value_chars) ||
            out.size() + (line.size() - i) + value.size() > size_t(rt::line_chars))
            return false;
        out += value;
    }
    return true;
}

TEST_F(ParseString, SweepAgainstTheRules) {
    const char* pieces[] = {
        "%",   "%%", "%1", "%2",        "%12",         "%0",       "x",
        " ",   "\\", ".",  "cvt_path",  "CVT_PCT",     "cvt_long", "%CVT_LONG%",
        "abc", "1x", "-",  "%cvt_pct%", "%CVT_EMPTY%", "`",        "99999999999",
        "\"",  "=",  "[]", "(",         "|",           "\t"};
    const std::string long_word(rt::line_chars / 2, 'a');
    const std::string long_args = "s " + long_word;
    const char* arg_sets[] = {"", "s one two three", long_args.c_str()};
    unsigned seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const size_t length = next() % (rt::line_chars + 13);
        while (line.size() < length)
            line += pieces[next() % (sizeof pieces / sizeof *pieces)];
        line = line.substr(0, size_t(line_size - 1));
        const char* args = arg_sets[round % 3];
        SCOPED_TRACE("'" + line + "'");
        std::string expanded;
        if (model(line, args, expanded))
            ASSERT_EQ(expand(line, args), expanded);
        else
            ASSERT_EQ(refused(line, args), "");
    }
}

} // namespace
