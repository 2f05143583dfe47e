// The runtime layer when memory runs out or an input is huge: nothing changes
// half-way, nothing is lost, nothing is cut into something else.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "corvel.h"
#include "posix.h"
#include "temp_dir.h"

namespace {

// The heap fails from the n-th allocation on while the object lives.
struct HeapFails {
    explicit HeapFails(long n) { rt_posix::fail_allocations(n, true); }
    ~HeapFails() { rt_posix::fail_allocations(0, false); }
};

int open_descriptors() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (d && ::readdir(d))
        ++n;
    if (d)
        ::closedir(d);
    return n;
}

} // namespace

int env_count() {
    int n = 0;
    while (rt::env_entry(n))
        ++n;
    return n;
}

// A new name needs its copy and, now and then, a bigger table; a changed one
// needs its copy. Whichever allocation fails, all stays as it was.
TEST(HeapFaults, PutenvThatCannotStoreChangesNothing) {
    ASSERT_EQ(rt::putenv("FAULTVAR=old"), 0);
    for (long n = 1; n <= 3; ++n) {
        HeapFails fails(n);
        for (int i = 0; i < 40; ++i) {
            const std::string name = "FAULT" + std::to_string(n) + "NEW" + std::to_string(i);
            const int before = env_count();
            if (rt::putenv((name + "=x").c_str()) == 0)
                continue;
            EXPECT_EQ(rt::getenv(name.c_str()), nullptr);
            EXPECT_EQ(env_count(), before);
        }
        EXPECT_EQ(rt::putenv("FAULTVAR=new"), -1);
        EXPECT_STREQ(rt::getenv("FAULTVAR"), "old");
    }
}

TEST(HeapFaults, FopenWithoutMemoryClosesItsFile) {
    TempDir tmp;
    const std::string name = tmp.file("s.bat", "echo hi\n");
    const int open_before = open_descriptors();
    {
        HeapFails fails(1);
        EXPECT_EQ(rt::fopen(name.c_str(), "r"), nullptr);
    }
    EXPECT_EQ(open_descriptors(), open_before);
    rt::Stream* s = rt::fopen(name.c_str(), "r");
    ASSERT_NE(s, nullptr);
    rt::fclose(s);
}

// Not a regular file: refused at once, whatever it is, and nothing stays open.
TEST(ScriptFiles, OnlyRegularFilesOpen) {
    TempDir tmp;
    ASSERT_EQ(::mkfifo(tmp.at("fifo").c_str(), 0644), 0);
    const int open_before = open_descriptors();
    for (const std::string& name :
         {tmp.at("fifo"), std::string("/dev/zero"), std::string("/dev/null"), tmp.path}) {
        EXPECT_EQ(rt::fopen(name.c_str(), "r"), nullptr) << name;
    }
    EXPECT_EQ(open_descriptors(), open_before);
}

// A PATH far longer than any one environment string a program can be given
// (the system takes at most 128 KiB): searched to its last entry.
TEST(HugePath, OneMegabyteIsSearchedToItsEnd) {
    TempDir tmp;
    tmp.file("bin/tool.com", "", 0755);
    std::string path;
    const std::string long_dir = "/nonexistent/" + std::string(180, 'd') + "/";
    while (path.size() < (1u << 20))
        path += long_dir + std::to_string(path.size()) + ":";
    path += tmp.at("bin");
    ASSERT_EQ(rt::putenv(("PATH=" + path).c_str()), 0);
    char file[rt::max_path] = "tool";
    EXPECT_NE(cv_searchpath(file), nullptr);
    EXPECT_EQ(std::string(file), tmp.at("bin/tool.com"));
    char missing[rt::max_path] = "nosuch";
    EXPECT_EQ(cv_searchpath(missing), nullptr);
    ASSERT_EQ(rt::putenv("PATH="), 0);
}
