// The words a started program gets from the parameter text: split as a DOS C
// runtime splits a command tail, wildcard words expanded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "posix.h"
#include "temp_dir.h"

namespace {

using Words = std::vector<std::string>;

// The arguments after the name.
Words words_of(const char* text) {
    char** args = rt_posix::program_args("prog", text);
    EXPECT_NE(args, nullptr);
    Words w;
    if (!args)
        return w;
    EXPECT_STREQ(args[0], "prog");
    for (char** a = args + 1; *a; ++a)
        w.push_back(*a);
    rt_posix::free_program_args(args);
    return w;
}

TEST(RtArgs, SplitAsADosCommandTail) {
    const struct {
        const char* text;
        Words want;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b", {"a", "b"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"-l /tmp", {"-l", "/tmp"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"a b\"y", {"xa by"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"a\tb\"", {"a\tb"}},
        {"\\\"q\\\"", {"\"q\""}},
        {"\"say \\\"hi\\\" now\"", {"say \"hi\" now"}},
        {"c:\\dir\\file", {"c:\\dir\\file"}},
        {"a\\\\b a\\", {"a\\\\b", "a\\"}},
        {"\\\\\"x y\"", {"\\\"x", "y"}}, // \\" is a backslash, then \"; y" opens a quote
        {"\"open to the end", {"open to the end"}},
        {"a,b;c=d", {"a,b;c=d"}},
        {"%% 'q r'", {"%%", "'q", "r'"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(words_of(c.text), c.want) << "[" << c.text << "]";
    EXPECT_EQ(words_of(nullptr), Words{});
}

// A scratch directory made the current one, where patterns are expanded.
class RtArgsGlob : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        for (const char* f : {"a.c", "b.c", "B.C", ".hidden.c", "my file.c", "sub/x.c", "sub/y.txt",
                              "sub/.dot.c", "Sub2/z.c", "dir.d/w"}) {
            const std::string name = f;
            const size_t slash = name.find('/');
            if (slash != std::string::npos)
                tmp_.dir(name.substr(0, slash));
            tmp_.file(name, "");
        }
        ASSERT_EQ(chdir(tmp_.path.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(old_cwd_), 0); }

    TempDir tmp_;
    char old_cwd_[4096];
};

TEST_F(RtArgsGlob, PatternsBecomeTheNamesTheyMatchInByteOrder) {
    const struct {
        const char* text;
        Words want;
    } cases[] = {
        {"*.c", {"B.C", "a.c", "b.c", "my file.c"}},
        {"*.C", {"B.C", "a.c", "b.c", "my file.c"}},
        {"?.c", {"B.C", "a.c", "b.c"}},
        {"[ *.c ]", {"[", "B.C", "a.c", "b.c", "my file.c", "]"}},
        {"a* b*", {"a.c", "B.C", "b.c"}},
        // Dot files only for a part that begins with a dot; never . and ..
        {".*", {".hidden.c"}},
        {".*.c sub/.*", {".hidden.c", "sub/.dot.c"}},
        // Backslash separates; names come out as the system spells them.
        {"sub\\*.c", {"sub/x.c"}},
        {"SUB/*", {"sub/x.c", "sub/y.txt"}},
        {"*/*.c", {"Sub2/z.c", "sub/x.c"}},
        {"*/", {"Sub2/", "dir.d/", "sub/"}},
        {"*\\\\w", {"dir.d/w"}},
        {"./*.txt ./sub/*.txt", {"./*.txt", "./sub/y.txt"}},
        // No match: the word as written, quotes removed.
        {"*.zz", {"*.zz"}},
        {"\"no such\"/*", {"no such/*"}},
        {"nosuch\\*.c", {"nosuch\\*.c"}},
        // Quoted wildcards are ordinary characters.
        {"\"*.c\"", {"*.c"}},
        {"\"my \"*", {"my file.c"}},
        {"\"*\"*", {"**"}},
        {"a.c", {"a.c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(words_of(c.text), c.want) << "[" << c.text << "]";
}

TEST_F(RtArgsGlob, AnAbsolutePatternGivesAbsoluteNames) {
    const std::string t = tmp_.path;
    EXPECT_EQ(words_of((t + "/sub/*.c").c_str()), Words{t + "/sub/x.c"});
    std::string back = t;
    for (char& c : back)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(words_of((back + "\\Sub2\\*").c_str()), Words{t + "/Sub2/z.c"});
}

} // namespace
