// Splitting file names, and the search for a command word in the current
// directory and along PATH.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "corvel.h"
#include "temp_dir.h"

namespace {

struct SplitCase {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
    int bits;
};

} // namespace

TEST(CvFnsplit, SplitsIntoDriveDirectoryNameAndExtension) {
    const SplitCase cases[] = {
        {"c:\\dos\\edit.com", "c:", "\\dos\\", "edit", ".com", 30},
        {"edit", "", "", "edit", "", 4},
        {"edit.com", "", "", "edit", ".com", 6},
        {"dos/edit", "", "dos/", "edit", "", 12},
        {"a\\b/c", "", "a\\", "b/c", "", 12},
        {"c:edit", "c:", "", "edit", "", 20},
        {"c:\\my.dir\\edit", "c:", "\\my.dir\\", "edit", "", 28},
        {"edit.tar.gz", "", "", "edit.tar", ".gz", 6},
        {"edit.", "", "", "edit", ".", 6},
        {"", "", "", "", "", 4},
        {"dir/", "", "dir/", "", "", 12},
        {"/abs/x.bat", "", "/abs/", "x", ".bat", 14},
    };
    for (const auto& c : cases) {
        char drive[3] = "?";
        char dir[256] = "?";
        char name[256] = "?";
        char ext[255] = "?";
        EXPECT_EQ(cv_fnsplit(c.path, drive, dir, name, ext), c.bits) << c.path;
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
}

TEST(IsBinaryExecutable, OnlyLowerCaseComAndExe) {
    EXPECT_EQ(is_binary_executable("c:\\dos\\edit.com"), 1);
    EXPECT_EQ(is_binary_executable("x.exe"), 1);
    EXPECT_EQ(is_binary_executable("dir.d/x.exe"), 1);
    EXPECT_EQ(is_binary_executable("x.bat"), 0);
    EXPECT_EQ(is_binary_executable("x.btm"), 0);
    EXPECT_EQ(is_binary_executable("x.EXE"), 0);
    EXPECT_EQ(is_binary_executable("x"), 0);
    EXPECT_EQ(is_binary_executable(".com"), 0);
    EXPECT_EQ(is_binary_executable("a.com/x"), 0);
}

namespace {

// A temporary directory made the current one for the test, with PATH under
// the test's control.
class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override { set_path(""); }
    static void set_path(const std::string& value) {
        ASSERT_EQ(rt::putenv(("PATH=" + value).c_str()), 0);
    }
    // Entries joined with the platform's separator.
    static std::string path_of(const std::vector<std::string>& entries) {
        std::string s;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i)
                s += rt::path_list_separator();
            s += entries[i];
        }
        return s;
    }
    static void make_file(const std::string& name) {
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos) {
            const std::string cmd = "mkdir -p '" + name.substr(0, slash) + "'";
            ASSERT_EQ(system(cmd.c_str()), 0);
        }
        const int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0755);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    // The search result: the full name found, or "(none)" with the text unchanged.
    static std::string search(const std::string& word) {
        char file[rt::max_path];
        copy_str(file, word.c_str());
        char* result = cv_searchpath(file);
        if (!result) {
            EXPECT_EQ(std::string(file), word) << "text changed by a failed search";
            return "(none)";
        }
        EXPECT_EQ(result, file);
        return file;
    }

    TempDir tmp;
    InDir in{tmp.path};
};

} // namespace

TEST_F(SearchTest, TriesTheExtensionsInOrder) {
    make_file("foo.exe");
    make_file("foo.com");
    make_file("bar.btm");
    make_file("bar.bat");
    EXPECT_EQ(search("foo"), "foo.com");
    EXPECT_EQ(search("bar"), "bar.bat");
    EXPECT_EQ(search("baz"), "(none)");
}

TEST_F(SearchTest, CurrentDirectoryBeforePath) {
    make_file("foo.bat");
    make_file("bin/foo.com");
    make_file("bin/other.exe");
    set_path("bin");
    EXPECT_EQ(search("foo"), "foo.bat");
    EXPECT_EQ(search("other"), "bin/other.exe");
}

TEST_F(SearchTest, ANameWithExtensionOnlyAlongPath) {
    make_file("foo.exe");
    make_file("bin/bar.exe");
    set_path("bin");
    EXPECT_EQ(search("foo.exe"), "(none)");
    EXPECT_EQ(search("bar.exe"), "bin/bar.exe");
    // A separator at the end adds no entry; one between two does.
    set_path(path_of({"bin", ""}));
    EXPECT_EQ(search("foo.exe"), "(none)");
    set_path(path_of({"bin", "", "none"}));
    EXPECT_EQ(search("foo.exe"), "foo.exe");
}

TEST_F(SearchTest, WalksEntriesInOrderWithEmptyOnesAsCurrentDirectory) {
    make_file("dos/a.com");
    make_file("b.com");
    make_file("bin/b.com");
    make_file("bin/c.com");
    make_file("last/d.com");
    set_path(path_of({"dos", "", "bin", ""}));
    EXPECT_EQ(search("a.com"), "dos/a.com");
    EXPECT_EQ(search("b.com"), "b.com");
    EXPECT_EQ(search("c"), "bin/c.com");
    EXPECT_EQ(search("d"), "(none)");
    set_path(path_of({"bin/"}));
    EXPECT_EQ(search("c"), "bin/c.com");
    set_path("");
    EXPECT_EQ(search("c"), "(none)");
    EXPECT_EQ(search("b"), "b.com");
}

TEST_F(SearchTest, ANameWithDirectoryIsLookedForThereOnly) {
    make_file("tools/foo.exe");
    make_file("bin/tools/foo.com");
    make_file("bin/tools/bar.exe");
    set_path("bin");
    EXPECT_EQ(search("tools/foo"), "tools/foo.exe");
    EXPECT_EQ(search("tools/foo.exe"), "tools/foo.exe");
    EXPECT_EQ(search("tools/foo.com"), "(none)");
    EXPECT_EQ(search("tools/bar"), "(none)");
}

TEST_F(SearchTest, ADirectoryPassesTheTest) {
    ASSERT_EQ(mkdir("sub.exe", 0755), 0);
    EXPECT_EQ(search("sub"), "sub.exe");
}

TEST_F(SearchTest, NamesThatDoNotFitAreNotFound) {
    make_file("ab:foo.com");
    EXPECT_EQ(search("ab:foo"), "(none)");
    // 251 letters and ".com" make 255 characters, the most a candidate holds.
    const std::string longest(251, 'n');
    make_file(longest + ".com");
    EXPECT_EQ(search(longest), longest + ".com");
    // A directory entry that cannot hold the name and its extension.
    const std::string entry(250, 'd');
    set_path(path_of({entry, "bin"}));
    make_file("bin/x.com");
    EXPECT_EQ(search("x"), "bin/x.com");
    // An entry longer than the directory array is passed over, with or
    // without an extension in the name.
    set_path(path_of({std::string(300, 'd'), "bin"}));
    EXPECT_EQ(search("x"), "bin/x.com");
    EXPECT_EQ(search("x.com"), "bin/x.com");
    // A name so long that no candidate built from it fits.
    EXPECT_EQ(search(std::string(255, 'n')), "(none)");
}
