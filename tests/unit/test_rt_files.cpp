// The file commands' operations of the POSIX layer: DOS's attributes over the
// system's files, what a search lets through, the identity of a file under
// any spelling, the copy of bytes (and the fault build's full disk), and what
// deletion and renaming refuse. And the rename pattern the commands share.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "corvel.h"
#include "posix.h"
#include "temp_dir.h"

namespace {

// Every test runs with its scratch directory as the working directory, so relative names such as
// "in" or "sub" reach the entries tmp made there. TearDown goes back to old_cwd before tmp is
// destroyed.
struct RtFiles : ::testing::Test {
    TempDir tmp;
    char old_cwd[4096];
    void SetUp() override {
        ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(::chdir(tmp.path.c_str()), 0);
    }
    void TearDown() override {
        // The write limit outlives the test that sets it, so it is lifted here for the tests that
        // follow. It comes before the ASSERT, which would leave the function on failure.
        rt_posix::fail_writes(-1);
        ASSERT_EQ(::chdir(old_cwd), 0);
    }
    // The names a search of pattern gives with attr, and each one's attributes.
    std::set<std::string> found(const char* pattern, unsigned attr) {
        // A set, because the order in which a directory gives its names is not fixed. Each entry
        // is the name, a colon and the attribute bits in decimal, so one comparison checks both.
        std::set<std::string> names;
        rt::FileInfo info;
        for (bool more = rt::find_first(pattern, attr, &info); more; more = rt::find_next(&info))
            names.insert(std::string(info.name) + ":" + std::to_string(info.attr));
        return names;
    }
    std::string bytes_of(const std::string& name) {
        std::string s;
        FILE* f = ::fopen(name.c_str(), "rb");
        // f is tested first, so a file that cannot be opened reads as empty. c is an int to keep
        // the byte 0xff apart from EOF.
        for (int c; f && (c = ::fgetc(f)) != EOF;)
            s += char(c);
        if (f)
            ::fclose(f);
        return s;
    }
};

// Inside this namespace a plain link means this constant; the system call has to be written
// ::link.
constexpr unsigned dir = rt::attr_directory, hidden = rt::attr_hidden, ro = rt::attr_read_only,
                   link = rt::attr_link;

TEST_F(RtFiles, AttributesAndWhatASearchLetsThrough) {
    tmp.file("plain", "x");
    tmp.file(".dot", "x");
    tmp.file("locked", "x", 0444);
    tmp.dir("sub");
    tmp.dir("shut");
    ::chmod(tmp.at("shut").c_str(), 0555);
    ASSERT_EQ(::symlink("sub", tmp.at("to_sub").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", tmp.at("dangling").c_str()), 0);
    // Builds the same "name:bits" strings as found(), so the two sets compare directly.
    const auto names = [](std::initializer_list<std::pair<const char*, unsigned>> l) {
        std::set<std::string> s;
        for (auto& [n, a] : l)
            s.insert(std::string(n) + ":" + std::to_string(a));
        return s;
    };
    // Files alone without the bits; directories and hidden ones only when
    // asked for; "." and ".." with a pattern of every name.
    EXPECT_EQ(found("*", 0), names({{"plain", 0}, {"locked", ro}, {"dangling", link}}));
    // .dot stays out, since the directory bit does not ask for hidden names. to_sub counts as a
    // directory because its target is one, while dangling, with no target to ask, is listed among
    // the files even without the bit.
    EXPECT_EQ(found("*", dir), names({{".", dir},
                                      {"..", dir},
                                      {"plain", 0},
                                      {"locked", ro},
                                      {"dangling", link},
                                      {"sub", dir},
                                      {"shut", dir | ro},
                                      {"to_sub", dir | link}}));
    EXPECT_EQ(found("*", hidden),
              names({{"plain", 0}, {"locked", ro}, {"dangling", link}, {".dot", hidden}}));
    // A name without wildcards: that entry alone, as the search spells it.
    EXPECT_EQ(found("PLAIN", 0), names({{"plain", 0}}));
    // Naming a directory exactly is not enough: without the directory bit it is not found.
    EXPECT_EQ(found("sub", 0), names({}));
    // The name comes back without the directory part of the pattern and in the spelling on disk.
    EXPECT_EQ(found(".\\SUB", dir), names({{"sub", dir}}));
    EXPECT_EQ(found("nosuch/*", dir), names({}));
    EXPECT_EQ(rt::attributes("LOCKED"), int(ro));
    EXPECT_EQ(rt::attributes("nosuch"), -1);
}

TEST_F(RtFiles, TheSameFileInEverySpelling) {
    tmp.file("a.txt", "a");
    tmp.file("b.txt", "b");
    tmp.dir("d");
    ASSERT_EQ(::symlink("a.txt", tmp.at("soft").c_str()), 0);
    ASSERT_EQ(::link(tmp.at("a.txt").c_str(), tmp.at("hard").c_str()), 0);
    const std::string whole = tmp.path + "/a.txt";
    // soft reaches a.txt through a symbolic link and hard is a second name of the same inode, so
    // comparing path texts could not give these answers.
    for (const char* same :
         {"a.txt", "A.TXT", ".\\a.txt", "d/../a.txt", "soft", "hard", whole.c_str()})
        EXPECT_TRUE(rt::same_file("a.txt", same)) << same;
    // A name that does not exist, or an empty one, is simply not the same file.
    for (const char* other : {"b.txt", "d", "nosuch", ""})
        EXPECT_FALSE(rt::same_file("a.txt", other)) << other;
    char full[rt::max_path];
    // The full name is that of the link's target, not of the link: SOFT matches soft, which leads
    // to a.txt.
    ASSERT_NE(rt::full_name("SOFT", full, sizeof full), nullptr);
    EXPECT_EQ(std::string(full), tmp.path + "/a.txt");
    EXPECT_EQ(rt::full_name("nosuch", full, sizeof full), nullptr);
}

TEST_F(RtFiles, CopiedBytesExactlyOrTextUpToCtrlZ) {
    std::string all;
    // 7 is odd, so any 256 bytes in a row hold every byte value once, zero and Ctrl-Z included.
    // The first Ctrl-Z is at i = 150 (150 * 7 = 1050 = 4 * 256 + 26), so the text copy must be 150
    // bytes long.
    for (int i = 0; i < 300000; ++i)
        all += char(i * 7);
    tmp.file("in", all);
    for (const bool text : {false, true}) {
        const int in = rt::open_source("in");
        const int out = rt::create_file(text ? "text" : "binary");
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        long n;
        // Each call copies a part and returns its size; 0 means the end and -1 a failure, which is
        // why n is checked after the loop.
        while ((n = rt::copy_data(in, out, text)) > 0) {
        }
        EXPECT_EQ(n, 0);
        // In text mode the source still has bytes behind the Ctrl-Z, and a further call must not
        // go on with them.
        EXPECT_EQ(rt::copy_data(in, out, text), 0) << "the end stays the end";
        rt::close_file(in);
        rt::close_file(out);
    }
    EXPECT_EQ(bytes_of("binary"), all);
    EXPECT_EQ(bytes_of("text"), all.substr(0, all.find('\x1a')));
    EXPECT_EQ(rt::create_file("binary"), -1) << "create_file makes only a new file";
}

TEST_F(RtFiles, AFullDiskTakesWhatFitsAndThenFails) {
    tmp.file("in", std::string(100000, 'x'));
    for (const bool text : {false, true}) {
        // Set again in each pass, so that the text copy too has 70000 bytes to spend. The source
        // has no Ctrl-Z, so both modes run into the limit.
        rt_posix::fail_writes(70000);
        const int in = rt::open_source("in");
        const int out = rt::create_file(text ? "t" : "b");
        long n, total = 0;
        while ((n = rt::copy_data(in, out, text)) > 0)
            total += n;
        EXPECT_EQ(n, -1);
        EXPECT_EQ(rt::file_error(), rt::file_disk_full);
        // total may fall short of 70000: the call that hits the limit returns -1 and not the bytes
        // it still wrote. The file's size below is exact.
        EXPECT_LE(total, 70000);
        rt::close_file(in);
        rt::close_file(out);
        EXPECT_EQ(bytes_of(text ? "t" : "b").size(), 70000u);
    }
}

TEST_F(RtFiles, TheStampAndTheNewFileBesideIt) {
    tmp.file("src", "s", 0750);
    // The first entry is the access time, the second the modification time; only the second is
    // checked. Its odd nanoseconds would show a stamp rounded to seconds or microseconds.
    struct timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "src", times, 0), 0);
    tmp.dir("d");
    char name[rt::max_path];
    const int out = rt::create_temp("d/", name, sizeof name);
    ASSERT_GE(out, 0);
    const std::string made = name;
    EXPECT_EQ(made.rfind("d/.corvel-", 0), 0u) << made << ": hidden, in the directory";
    const int in = rt::open_source("src");
    EXPECT_EQ(rt::copy_stamp(in, out, true), 0);
    rt::close_file(in);
    rt::close_file(out);
    // Read only after both files are closed, so that a time changed by closing would show.
    struct stat st;
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

TEST_F(RtFiles, WhatDeletionAndRenamingRefuse) {
    tmp.file("a", "a");
    tmp.file("b", "b");
    tmp.file("locked", "x", 0444);
    tmp.file("shut/in", "x");
    ::chmod(tmp.at("shut").c_str(), 0555);
    tmp.dir("d");
    // POSIX lets an owner unlink a file without write permission on it, since the directory's
    // permission decides. The refusal therefore has to come from the layer's own look at the
    // read-only attribute.
    EXPECT_EQ(rt::delete_file("locked"), -1);
    EXPECT_EQ(rt::file_error(), rt::file_denied);
    EXPECT_EQ(rt::delete_file("shut/in"), -1);
    EXPECT_EQ(rt::file_error(), rt::file_denied);
    EXPECT_EQ(rt::delete_file("d"), -1) << "never a directory";
    // With false an existing target is not replaced, and the target is matched case-blind: "B"
    // finds b.
    EXPECT_EQ(rt::rename_file("a", "B", false), -1) << "b exists, in another case";
    EXPECT_EQ(bytes_of("b"), "b");
    // A case-blind look for "A" finds a itself, which must not count as a target in the way.
    EXPECT_EQ(rt::rename_file("a", "A", false), 0) << "a new spelling of the same";
    EXPECT_EQ(bytes_of("A"), "a");
    // With true the target b is replaced, so it now holds what a held.
    EXPECT_EQ(rt::rename_file("A", "b", true), 0);
    EXPECT_EQ(bytes_of("b"), "a");
    EXPECT_EQ(rt::delete_file("B"), 0);
    EXPECT_EQ(::access("b", F_OK), -1);
    ::chmod(tmp.at("shut").c_str(), 0755);
}

// Name and pattern are each split at their last dot. In either part * copies the rest of the
// name's part, ? copies the character at its own place, or nothing past the end, and other
// characters stand for themselves. "abc.txt" with "x?z.*" gives x, the b from second place, z,
// then txt. A leading dot starts no extension, so .profile gains .bak.
TEST(RenamePattern, AsDosMakesTheNewNames) {
    const struct {
        const char *name, *pattern, *want;
    } cases[] = {
        {"a.txt", "*.bak", "a.bak"},
        {"readme", "*.bak", "readme.bak"},
        {"ab.c", "b?.c", "bb.c"},
        {"ax.c", "b?.c", "bx.c"},
        {"abc.txt", "x?z.*", "xbz.txt"},
        {"a.txt", "*.", "a"},
        {"a.txt", "*_old.*", "a_old.txt"},
        {"my.file.txt", "*.bak", "my.file.bak"},
        {"long.txt", "??.*", "lo.txt"},
        {"a.b", "?????.???", "a.b"},
        {"notes", "new", "new"},
        {"notes", "*.old", "notes.old"},
        {"x.tar.gz", "*.zip", "x.tar.zip"},
        {".profile", "*.bak", ".profile.bak"},
    };
    for (const auto& c : cases) {
        char out[rt::max_path];
        ASSERT_TRUE(rename_pattern(c.name, c.pattern, out, sizeof out))
            << c.name << " " << c.pattern;
        EXPECT_STREQ(out, c.want) << c.name << " " << c.pattern;
    }
    // "abcdef" needs seven bytes with its terminator; the call fails and does not pass off a
    // shortened name as the result.
    char small[4];
    EXPECT_FALSE(rename_pattern("abcdef", "*", small, sizeof small)) << "what does not fit";
}

} // namespace
