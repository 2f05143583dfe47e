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

// These names do not exist: the extension alone decides.
TEST(IsBinaryExecutable, OnlyLowerCaseComAndExe) {
    EXPECT_EQ(is_binary_executable("c:\\dos\\edit.com"), 1);
    EXPECT_EQ(is_binary_executable("x.exe"), 1);
    EXPECT_EQ(is_binary_executable("dir.d/x.exe"), 1);
    EXPECT_EQ(is_binary_executable("x.EXE"), 0);
    EXPECT_EQ(is_binary_executable("X.Com"), 0);
    EXPECT_EQ(is_binary_executable("x.bat"), 0);
    EXPECT_EQ(is_binary_executable("x.btm"), 0);
    EXPECT_EQ(is_binary_executable("x"), 0);
    EXPECT_EQ(is_binary_executable(".com"), 0);
    EXPECT_EQ(is_binary_executable("a.com/x"), 0);
    // The kind the search gives takes an extension in any case, as call
    // takes its name as typed.
    EXPECT_EQ(file_kind("x.EXE"), FileKind::program);
    EXPECT_EQ(file_kind("X.Com"), FileKind::program);
    EXPECT_EQ(file_kind("x.BAT"), FileKind::script);
    EXPECT_EQ(file_kind("x.EXE", ExtCase::lower_only), FileKind::script);
    EXPECT_EQ(file_kind("x"), FileKind::script);
}

// Any other file is a program when it is one of the system's: a regular file
// with an execute bit that starts with the ELF magic or "#!".
TEST(IsBinaryExecutable, NativeProgramsByTheirContents) {
    TempDir tmp;
    const struct {
        const char* name;
        const char* bytes; // null: a directory
        mode_t mode;
        unsigned char want;
    } cases[] = {
        {"script", "#!/bin/sh\n", 0755, 1},
        {"tool.sh", "#!/bin/sh\n", 0700, 1},
        {"elf", "\177ELF\2\1\1", 0711, 1},
        {"group-only", "#!/bin/sh\n", 0650, 1},
        {"bare-hash-bang", "#!", 0755, 1},
        {"no-exec-bit", "#!/bin/sh\n", 0644, 0},
        {"unreadable", "#!/bin/sh\n", 0111, 0},
        {"text", "echo hi\n", 0755, 0},
        {"short-elf", "\177EL", 0755, 0},
        {"empty", "", 0755, 0},
        {"dir", nullptr, 0755, 0},
        {"script.bat", "#!/bin/sh\n", 0755, 0},
        {"elf.BTM", "\177ELF\2", 0755, 0},
    };
    for (const auto& c : cases) {
        const std::string p = c.bytes ? tmp.file(c.name, c.bytes, c.mode) : tmp.dir(c.name);
        if (geteuid() == 0 && c.mode == 0111)
            continue; // the superuser reads it all the same
        EXPECT_EQ(is_binary_executable(p.c_str()), c.want) << c.name;
    }
    // Found without regard to case and with backslashes, as every name is.
    EXPECT_EQ(is_binary_executable((tmp.path + "\\SCRIPT").c_str()), 1);
    EXPECT_EQ(is_binary_executable(tmp.at("missing").c_str()), 0);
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
    static void make_script(const std::string& name, const std::string& text, mode_t mode = 0755) {
        make_file(name);
        std::ofstream(name, std::ios::binary) << text;
        ASSERT_EQ(chmod(name.c_str(), mode), 0);
    }
    // The search result: the full name found, or "(none)" with the text
    // unchanged; with kind, what was found.
    static std::string search(const std::string& word, FileKind* kind = nullptr) {
        char file[rt::max_path];
        copy_str(file, word.c_str());
        char* result = cv_searchpath(file, kind);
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

// Each row searches in a directory of its own that holds the row's files
// (empty, with an execute bit) and nothing else; PATH entries are relative
// to it.
TEST_F(SearchTest, FollowsTheSearchRules) {
    constexpr FileKind program = FileKind::program, script = FileKind::script;
    const struct {
        std::vector<std::string> files;
        std::vector<std::string> path; // the entries; none: PATH is empty
        const char* word;
        const char* want;
        FileKind kind; // of what is found
    } rows[] = {
        // The four extensions, in their order.
        {{"foo.exe", "foo.com"}, {}, "foo", "foo.com", program},
        {{"bar.btm", "bar.bat"}, {}, "bar", "bar.bat", script},
        {{"bar.btm", "foo.exe"}, {}, "foo", "foo.exe", program},
        {{"bar.btm"}, {}, "bar", "bar.btm", script},
        {{"foo.com"}, {}, "baz", "(none)", script},
        // All four in the current directory before any PATH entry.
        {{"foo.bat", "bin/foo.com"}, {"bin"}, "foo", "foo.bat", script},
        {{"foo.bat", "bin/other.exe"}, {"bin"}, "other", "bin/other.exe", program},
        // A name with an extension is looked for in the current directory,
        // then along PATH, as a bare name is.
        {{"foo.exe", "bin/bar.exe"}, {"bin"}, "foo.exe", "foo.exe", program},
        {{"foo.exe", "bin/foo.exe"}, {"bin"}, "foo.exe", "foo.exe", program},
        {{"foo.exe", "bin/bar.exe"}, {"bin"}, "bar.exe", "bin/bar.exe", program},
        {{"foo.exe", "bin/foo.bat"}, {"bin"}, "foo.bat", "bin/foo.bat", script},
        {{"dos/foo.exe"}, {"bin", ""}, "foo.exe", "(none)", script},
        {{"dos/foo.exe"}, {"bin", "", "dos"}, "foo.exe", "dos/foo.exe", program},
        // Dots alone name directories: no program, no script, wherever they are.
        {{"dos/x.com"}, {"", "dos"}, ".", "(none)", script},
        {{"dos/x.com"}, {"", "dos"}, "..", "(none)", script},
        {{"dos/x.com"}, {}, "dos/..", "(none)", script},
        // The entries in order, an empty one standing for the current directory.
        {{"dos/a.com", "b.com", "bin/b.com"},
         {"dos", "", "bin", ""},
         "a.com",
         "dos/a.com",
         program},
        {{"dos/a.com", "b.com", "bin/b.com"}, {"dos", "", "bin", ""}, "b.com", "b.com", program},
        {{"bin/c.com", "last/d.com"}, {"dos", "", "bin", ""}, "c", "bin/c.com", program},
        {{"bin/c.com", "last/d.com"}, {"dos", "", "bin", ""}, "d", "(none)", script},
        {{"bin/c.com"}, {"bin/"}, "c", "bin/c.com", program},
        {{"bin/c.com", "b.com"}, {}, "c", "(none)", script},
        {{"bin/c.com", "b.com"}, {}, "b", "b.com", program},
        // A name with a directory is looked for there only.
        {{"tools/foo.exe", "bin/tools/foo.com"}, {"bin"}, "tools/foo", "tools/foo.exe", program},
        {{"tools/foo.exe"}, {"bin"}, "tools/foo.exe", "tools/foo.exe", program},
        {{"tools/foo.exe", "bin/tools/foo.com"}, {"bin"}, "tools/foo.com", "(none)", script},
        {{"tools/x.bat", "bin/tools/bar.exe"}, {"bin"}, "tools/bar", "(none)", script},
        {{"tools/x.btm"}, {}, "tools\\X", "tools\\X.btm", script},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& r = rows[i];
        const std::string dir = tmp.dir("row" + std::to_string(i));
        InDir in_row{dir};
        for (const std::string& f : r.files)
            make_file(f);
        set_path(path_of(r.path));
        FileKind kind = FileKind::native_program;
        EXPECT_EQ(search(r.word, &kind), r.want) << "row " << i;
        if (std::string(r.want) != "(none)") {
            EXPECT_EQ(kind, r.kind) << "row " << i;
        }
    }
}

// After the four extensions in each place, a name without one is tried as it
// is, and taken only when it is a native program.
TEST_F(SearchTest, ANameWithoutExtensionFindsANativeProgramLast) {
    make_script("ls", "#!/bin/sh\n");
    make_script("bin/ls", "#!/bin/sh\n");
    make_script("bin/vi", "#!/bin/sh\n");
    make_script("bin/gcc", "#!/bin/sh\n");
    make_file("gcc.bat");
    make_file("bin/vi.exe");
    make_script("sub/tool", "#!/bin/sh\n");
    make_script("bin/sub/tool", "#!/bin/sh\n");
    make_script("bin/plain", "echo not a program\n");
    make_script("bin/noexec", "#!/bin/sh\n", 0644);
    make_script("x.sh", "#!/bin/sh\n");
    make_script("bin/y.sh", "#!/bin/sh\n");
    make_script("bin/z.txt", "echo a script\n");
    ASSERT_EQ(mkdir("bin/cc", 0755), 0);
    set_path("bin");
    // What each is, as the search found it.
    const struct {
        const char* word;
        const char* want;
        FileKind kind;
    } kinds[] = {
        {"ls", "ls", FileKind::native_program},
        {"vi", "bin/vi.exe", FileKind::program},
        {"gcc", "gcc.bat", FileKind::script},
        {"sub/tool", "sub/tool", FileKind::native_program},
        {"./x.sh", "./x.sh", FileKind::native_program},
        {"z.txt", "bin/z.txt", FileKind::script},
    };
    for (const auto& k : kinds) {
        FileKind kind = FileKind::script;
        EXPECT_EQ(search(k.word, &kind), k.want);
        EXPECT_EQ(kind, k.kind) << k.word;
    }
    EXPECT_EQ(search("sub\\tool"), "sub\\tool");
    EXPECT_EQ(search("./x"), "(none)");
    EXPECT_EQ(search("plain"), "(none)");
    EXPECT_EQ(search("noexec"), "(none)");
    EXPECT_EQ(search("cc"), "(none)");
    // A name with an extension is tried as it is, in the current directory
    // first.
    EXPECT_EQ(search("x.sh"), "x.sh");
    EXPECT_EQ(search("y.sh"), "bin/y.sh");
    ASSERT_EQ(unlink("ls"), 0);
    EXPECT_EQ(search("ls"), "bin/ls");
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
