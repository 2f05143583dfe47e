// Prompt expansion: every code, the cut at the line's length, and a working
// directory too long to be read.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>
#include <unistd.h>

#include "corvel.h"
#include "temp_dir.h"

namespace {

// Runs each test in a fresh directory of a known name and length.
class Prompt : public ::testing::Test {
  protected:
    // The template in a caller's buffer of a line's size, as the command loop passes it.
    static std::string expand(const std::string& tmpl) {
        char buf[line_size + 8];
        memset(buf, 0x55, sizeof buf);
        copy_str(buf, line_size, tmpl.c_str());
        char* r = get_prompt(buf);
        EXPECT_EQ(r, buf);
        for (size_t i = line_size; i < sizeof buf; ++i)
            EXPECT_EQ(buf[i], 0x55) << "written past the buffer at " << i;
        return buf;
    }
    // Goes deeper until the working directory is at least len characters long.
    void deepen_to(size_t len) {
        std::string cwd = tmp.path;
        while (cwd.size() < len) {
            ASSERT_EQ(mkdir("dddddddddddddddddddd", 0755), 0);
            ASSERT_EQ(chdir("dddddddddddddddddddd"), 0);
            cwd += "/dddddddddddddddddddd";
        }
    }
    static std::string cwd() {
        char b[4096];
        return ::getcwd(b, sizeof b) ? b : "";
    }
    TempDir tmp;
    InDir in{tmp.path};
};

TEST_F(Prompt, Codes) {
    const std::string d = cwd();
    const struct {
        const char* tmpl;
        std::string want;
    } cases[] = {
        {"$P$G", d + ">"},
        {"$p$g", d + ">"},
        {"$G$g", ">>"},
        {"$b", "|"},
        {"$c", ")"},
        {"$B$C", ""}, // upper case B and C are no codes
        {"$$", ""},   // a doubled dollar gives nothing
        {"a$$b", "ab"},
        {"$ x", "x"}, // dollar and blank are both dropped
        {"$x$1$>", ""},
        {"x$", "x"}, // a dollar at the end is dropped
        {"$", ""},
        {"", ""},
        {"  plain  text ", "  plain  text "},
        {"[$P]$P", "[" + d + "]" + d},
        {"$b$c$g ", "|)> "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand(c.tmpl), c.want) << "template: " << c.tmpl;
}

TEST_F(Prompt, LongExpansionIsCutToTheLine) {
    deepen_to(90); // and short of the 127 that the prompt shows of a directory
    const std::string d = cwd();
    ASSERT_LT(d.size(), size_t(cwd_size));
    std::string tmpl, full;
    for (int i = 0; i < 39; ++i) { // a template of 78 characters
        tmpl += "$P";
        full += d;
    }
    ASSERT_GT(full.size(), size_t(line_size - 1));
    EXPECT_EQ(expand(tmpl), full.substr(0, line_size - 1));
    // A template of 79 characters, each code giving one: no cut needed.
    std::string bars;
    for (int i = 0; i < 39; ++i)
        bars += "$b";
    EXPECT_EQ(expand(bars + "x"), std::string(39, '|') + "x");
}

TEST_F(Prompt, DirectoryThatDoesNotFitShowsNothing) {
    deepen_to(128);
    ASSERT_GE(cwd().size(), 128u);
    EXPECT_EQ(expand("[$P]$G"), "[]>");
}

TEST_F(Prompt, DirectoryOf127Fits) {
    // 127 characters and the terminator fill the 128-byte buffer exactly.
    std::string d = cwd();
    const size_t want = 127;
    ASSERT_LT(d.size(), want);
    deepen_to(want - 30);
    d = cwd();
    const std::string last(want - d.size() - 1, 'e');
    ASSERT_EQ(mkdir(last.c_str(), 0755), 0);
    ASSERT_EQ(chdir(last.c_str()), 0);
    ASSERT_EQ(cwd().size(), want);
    EXPECT_EQ(expand("$P"), cwd());
    // The ">" is past the end of a DOS line's 127 characters.
    EXPECT_EQ(expand("$P$G"), (cwd() + ">").substr(0, line_size - 1));
}

} // namespace
