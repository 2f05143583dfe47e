// Parameter words and % expansion of a command line.
#include <gtest/gtest.h>

#include <string>

#include "corvel.h"

namespace {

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
        if (!c.word)
            EXPECT_EQ(got, nullptr);
        else
            EXPECT_STREQ(got, c.word);
    }
}

TEST(GetParam, LongWordIsCutToTheBuffer) {
    const std::string word(200, 'w');
    const char* got = get_param(word.c_str(), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), std::string(line_size - 1, 'w'));
}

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
    char guard[16];
};

std::string expand(const std::string& line, const char* args) {
    Line l;
    memset(&l, 0x5a, sizeof l);
    EXPECT_LT(line.size(), size_t(line_size));
    copy_str(l.text, line.c_str());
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
        ASSERT_EQ(rt::putenv(("CVT_LONG=" + std::string(200, 'L')).c_str()), 0);
    }
};

TEST_F(ParseString, Table) {
    struct Case {
        const char* line;
        const char* args;
        const char* out;
    } cases[] = {
        {"echo %1 and %2", "one two", "echo one and two"},
        {"copy %1.txt", "one two", "copy one.txt"},
        {"x%1%%2%y", "one two", "xonetwoy"},
        {"%1%2", "one two", "one2"},
        {"%2%1", "one two", "two1"},
        {"%01", "one two", "one"},
        {"a %3 b", "one two", "a  b"},
        {"%3", "a b ", ""},
        {"[%4%]", "a b ", "[]"},
        {"[%4]", "a b ", "["}, // "]" is part of the name
        {"%0", "one two", ""},
        {"a%%b", "one two", "ab"},
        {"end%", "one two", "end"},
        {"a % b", "one two", "a  b"},
        {"%1", "", ""},
        {"%99999999999999999999", "one two", ""},
        {"%2147483648", "one two", ""},
        {"%cvt_path%", "", "/bin:/usr/bin"},
        {"%CVT_PATH%", "", "/bin:/usr/bin"},
        {"%Cvt_Path", "", "/bin:/usr/bin"},
        {"%CVT_PATH%\\x", "", "/bin:/usr/bin\\x"},
        {"%CVT_PATH/x", "", "/bin:/usr/bin/x"},
        {"(%cvt_empty%)", "", "()"},
        {"%cvt_nosuch%x", "", "x"},
        {"%cvt_lower%", "", ""},
        {"%1x", "one", "numeric"},
        {"%1X%", "one", "numeric"},
        // A value's own % signs stay, and the next reference still expands.
        {"%cvt_pct%%1", "one", "50%1one"},
        {"%cvt_pct%%cvt_pct%", "", "50%150%1"},
        // Every delimiter ends a name and stays in the line.
        {"%1 %1%%1\\%1/%1+%1-%1,%1.%1;%1`%1'", "w", "w ww\\w/w+w-w,w.w;w`w'"},
        {"no refs here", "one", "no refs here"},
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

TEST_F(ParseString, LongValueIsCutTo126) {
    EXPECT_EQ(expand("%CVT_LONG%", ""), std::string(126, 'L'));
}

TEST_F(ParseString, InsertionIsCutToFillTheLine) {
    const std::string head(100, 'x');
    const std::string got = expand(head + "%CVT_LONG%b", "");
    EXPECT_EQ(got, head + std::string(26, 'L') + "b");
    EXPECT_EQ(got.size(), size_t(line_size - 1));
}

TEST_F(ParseString, FullLineTakesNoMoreText) {
    const std::string full(126, 'x');
    EXPECT_EQ(expand(full + "%", ""), full);
    EXPECT_EQ(expand(std::string(125, 'x') + "%1", "abc"), std::string(125, 'x') + "ab");
    const std::string a60(60, 'a');
    EXPECT_EQ(expand("%1 %1 %1", a60.c_str()), a60 + " " + a60 + " " + "aaaaa");
}

// The rules over whole strings: each reference replaced in turn, its value cut
// to 126 characters and then to what the line still has room for, with the
// text not yet scanned counted in.
std::string model(const std::string& line, const char* args) {
    const std::string delims = " %\\/+-,.;`'";
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '%') {
            out += line[i++];
            continue;
        }
        ++i;
        std::string name;
        for (; i < line.size() && delims.find(line[i]) == std::string::npos; ++i)
            if (name.size() < 126)
                name += line[i];
        std::string value;
        if (name.find_first_not_of("0123456789") == std::string::npos) {
            if (name.size() < 10 && !name.empty() && std::stoi(name) > 0)
                if (const char* w = get_param(args, std::stoi(name)))
                    value = w;
        } else {
            for (char& c : name)
                c = char(toupper(static_cast<unsigned char>(c)));
            if (const char* v = rt::getenv(name.c_str()))
                value = v;
        }
        value = value.substr(0, 126);
        if (i < line.size() && line[i] == '%')
            ++i;
        const size_t used = out.size() + (line.size() - i);
        out += value.substr(0, used < size_t(line_size - 1) ? size_t(line_size - 1) - used : 0);
    }
    return out;
}

TEST_F(ParseString, SweepAgainstTheRules) {
    const char* pieces[] = {
        "%",   "%%", "%1", "%2",        "%12",         "%0",       "x",
        " ",   "\\", ".",  "cvt_path",  "CVT_PCT",     "cvt_long", "%CVT_LONG%",
        "abc", "1x", "-",  "%cvt_pct%", "%CVT_EMPTY%", "`",        "99999999999"};
    const std::string a60(60, 'a');
    const char* arg_sets[] = {"", "one two three", a60.c_str()};
    unsigned seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const size_t want = next() % 140;
        while (line.size() < want)
            line += pieces[next() % (sizeof pieces / sizeof *pieces)];
        line = line.substr(0, size_t(line_size - 1));
        const char* args = arg_sets[round % 3];
        SCOPED_TRACE("'" + line + "'");
        ASSERT_EQ(expand(line, args), model(line, args));
    }
}

} // namespace
