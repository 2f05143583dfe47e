// Splitting and joining file names.
#include <gtest/gtest.h>

#include <string>

#include "rt.h"

namespace {

// Tables of names drive rt::fnsplit, which cuts a name into four parts, and rt::fnmerge, which
// joins such parts again. At the size limits the two differ: a split part that is too long is cut
// to max_path - 1 characters, while a joined name that does not fit fails and leaves an empty
// string. The bits of a split add up: c:\dos\edit.com gives 16 + 8 + 4 + 2 = 30.
struct Split {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
    int bits; // 16 drive, 8 dir, 4 name, 2 ext
};

// Leading dots start no extension: ..x.bat gives ..x and .bat, while .com is all name. A drive is
// one letter and a colon, so 1:x and ab:x stay whole.
TEST(RtPath, Fnsplit) {
    const Split cases[] = {
        {"c:\\dos\\edit.com", "c:", "\\dos\\", "edit", ".com", 30},
        {"edit", "", "", "edit", "", 4},
        {"edit.com", "", "", "edit", ".com", 6},
        {"dos/edit", "", "dos/", "edit", "", 12},
        {"a\\b/c", "", "a\\b/", "c", "", 12},
        {"a/b\\c.exe", "", "a/b\\", "c", ".exe", 14},
        {"c:edit", "c:", "", "edit", "", 20},
        {"c:\\my.dir\\edit", "c:", "\\my.dir\\", "edit", "", 28},
        {"edit.tar.gz", "", "", "edit.tar", ".gz", 6},
        {"edit.", "", "", "edit", ".", 6},
        {"", "", "", "", "", 0},
        {".com", "", "", ".com", "", 4},
        {"..", "", "", "..", "", 4},
        {"dir/..x.bat", "", "dir/", "..x", ".bat", 14},
        {"/usr/bin/", "", "/usr/bin/", "", "", 8},
        {"1:x", "", "", "1:x", "", 4},
        {"ab:x", "", "", "ab:x", "", 4},
    };
    for (const Split& c : cases) {
        char drive[rt::max_path], dir[rt::max_path], name[rt::max_path], ext[rt::max_path];
        // Not zeroed, so a drive left unwritten cannot pass for the empty one.
        memset(drive, 'Q', sizeof drive);
        EXPECT_EQ(rt::fnsplit(c.path, drive, dir, name, ext), c.bits) << c.path;
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
}

TEST(RtPath, FnsplitCutsLongParts) {
    const std::string long_dir(300, 'd'), long_name(300, 'n'), long_ext(300, 'e');
    const std::string path = long_dir + "/" + long_name + "." + long_ext;
    char drive[rt::max_path], dir[rt::max_path], name[rt::max_path], ext[rt::max_path];
    rt::fnsplit(path.c_str(), drive, dir, name, ext);
    EXPECT_EQ(std::string(dir), long_dir.substr(0, rt::max_path - 1));
    EXPECT_EQ(std::string(name), long_name.substr(0, rt::max_path - 1));
    // The dot belongs to the extension and uses up one of the characters kept.
    EXPECT_EQ(std::string(ext), ("." + long_ext).substr(0, rt::max_path - 1));
}

struct Merge {
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
    const char* want;
};

// A colon or separator is added only where it is lacking. a\b/c gets a backslash although its last
// separator is a slash, and a null part counts as empty.
TEST(RtPath, Fnmerge) {
    const Merge cases[] = {
        {"c", "\\dos", "edit", "com", "c:\\dos\\edit.com"},
        {"c:", "\\dos\\", "edit", ".com", "c:\\dos\\edit.com"},
        {"", "C:\\DOS", "foo", ".com", "C:\\DOS\\foo.com"},
        {"", "/usr/bin", "ls", "", "/usr/bin/ls"},
        {"", "tools/", "x", ".bat", "tools/x.bat"},
        {"", "a\\b/c", "n", "", "a\\b/c\\n"},
        {"", "", "foo", ".exe", "foo.exe"},
        {"", "", "", "", ""},
        {nullptr, nullptr, "n", nullptr, "n"},
    };
    for (const Merge& c : cases) {
        char out[rt::max_path];
        EXPECT_EQ(rt::fnmerge(out, sizeof out, c.drive, c.dir, c.name, c.ext), 0) << c.want;
        EXPECT_STREQ(out, c.want);
    }
}

TEST(RtPath, FnmergeThatDoesNotFitGivesEmpty) {
    char out[16];
    // "dir/name.ext" is 12 characters: it fits 13 bytes, not 12.
    EXPECT_EQ(rt::fnmerge(out, 13, "", "dir", "name", "ext"), 0);
    EXPECT_STREQ(out, "dir/name.ext");
    memset(out, 'Q', sizeof out);
    EXPECT_EQ(rt::fnmerge(out, 12, "", "dir", "name", "ext"), -1);
    EXPECT_STREQ(out, "");
    // One byte holds just the terminator, so the empty result is a success here; only the return
    // value tells it from a failure.
    EXPECT_EQ(rt::fnmerge(out, 1, "", "", "", ""), 0);
    EXPECT_STREQ(out, "");
}

} // namespace
