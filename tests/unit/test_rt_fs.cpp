// DOS names on the system's files: separators, case-blind matching, file tests.
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix.h"
#include "rt.h"
#include "temp_dir.h"

namespace {

// A scratch directory that is also the working directory while the test runs.
struct RtFs : ::testing::Test {
    TempDir tmp;
    char old_cwd[PATH_MAX];
    void SetUp() override {
        ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(::chdir(tmp.path.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(old_cwd), 0); }
};

std::string resolved(const std::string& name) {
    char out[PATH_MAX];
    EXPECT_TRUE(rt_posix::resolve_name(name.c_str(), out, sizeof out));
    return out;
}

TEST_F(RtFs, CaseBlindResolution) {
    tmp.file("ab.txt", "");
    tmp.file("AB.TXT", "");
    tmp.file("Ab.txt", "");
    tmp.dir("Dir");
    tmp.file("Dir/Inner.BAT", "");
    tmp.file("only.bat", "");
    const struct {
        const char* name;
        const char* want;
    } cases[] = {
        {"Ab.txt", "Ab.txt"}, // the exact spelling wins
        {"aB.txt", "AB.TXT"}, // else the first match in byte order
        {"ONLY.BAT", "only.bat"},
        {"dir\\inner.bat", "Dir/Inner.BAT"}, // backslashes, every component
        {"./DIR/./INNER.bat", "./Dir/./Inner.BAT"},
        {"DIR\\missing.bat", "Dir/missing.bat"}, // what does not match stays
        {"nodir/only.bat", "nodir/only.bat"},
        {"only.bat/x", "only.bat/x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolved(c.name), c.want) << c.name;
    EXPECT_EQ(resolved(tmp.path + "\\DIR\\INNER.BAT"), tmp.path + "/Dir/Inner.BAT");
}

// Each step changes the directory through a program started in it, the way a
// change reaches the interpreter, and the lookups that follow see it at once:
// the steps follow one another within the same tick of the file system's
// clock, so the directory's times alone may not tell them apart.
TEST_F(RtFs, ChangesBetweenLookupsAreSeen) {
    tmp.file("other.txt", "");
    int step = 0;
    auto run = [&](const std::string& commands) {
        const std::string script = tmp.file("step" + std::to_string(step++) + ".sh",
                                            "#!/bin/sh\n" + commands + "\n", 0755);
        const char* argv[] = {script.c_str(), nullptr};
        ASSERT_EQ(rt::spawnv(rt::p_wait, script.c_str(), argv), 0) << commands;
    };
    const struct {
        const char* commands; // run before the lookups
        const char* resolved; // what t.bat resolves to
        int access;           // rt::access of t.bat
    } steps[] = {
        {":", "t.bat", -1},
        {"touch T.Bat", "T.Bat", 0},
        {"touch t.BAT", "T.Bat", 0}, // "T.Bat" < "t.BAT"
        {"touch t.bat", "t.bat", 0}, // the exact spelling
        {"rm t.bat T.Bat", "t.BAT", 0},
        {"mv t.BAT T.bAT", "T.bAT", 0},
        {"rm T.bAT", "t.bat", -1},
        {"mkdir T.BAT", "T.BAT", 0}, // a directory passes the test
        {"rmdir T.BAT && ln -s other.txt t.BAt", "t.BAt", 0},
        {"rm t.BAt && ln -s missing T.BAT", "T.BAT", -1},
    };
    for (const auto& s : steps) {
        run(s.commands);
        EXPECT_EQ(resolved("t.bat"), s.resolved) << s.commands;
        EXPECT_EQ(rt::access("t.bat", rt::exec_ok), s.access) << s.commands;
        EXPECT_EQ(resolved(tmp.path + "/t.bat"), tmp.path + "/" + s.resolved) << s.commands;
    }
}

// A listing read once its directory's times had settled is kept for the
// lookups that come later. Each step first has the kept listing looked at,
// then a program changes the directory, and nothing else happens before the
// lookups that follow: they see the change.
TEST_F(RtFs, AKeptListingSeesWhatAProgramChanged) {
    const std::string d = tmp.dir("d");
    const auto settle = [&d] {
        for (;;) {
            struct stat st;
            timespec now;
            ASSERT_EQ(::stat(d.c_str(), &st), 0);
            ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
            if (rt_posix::settled(st, now))
                return;
            ::usleep(2000);
        }
    };
    // Each program stands in d, made before its listing is kept, and is
    // named as the lookups name d.
    const auto program = [&](size_t i, const std::string& commands) {
        const std::string name = "d/step" + std::to_string(i) + ".sh";
        tmp.file(name, "#!/bin/sh\n" + commands + "\n", 0755);
        return name;
    };
    const auto run = [](const std::string& script) {
        const char* argv[] = {script.c_str(), nullptr};
        ASSERT_EQ(rt::spawnv(rt::p_wait, script.c_str(), argv), 0) << script;
    };
    // The program search's look for d/t with its four extensions, then as it is.
    const auto found = [] {
        char name[rt::max_path] = "d/t";
        return rt::find_runnable(name, sizeof name, rt::run_extensions, rt::run_extension_count,
                                 true);
    };
    const struct {
        const char* commands;
        const char* name; // looked up first, as any name
        int access;       // its rt::access
        int found;        // then the search's look
    } steps[] = {
        {"touch d/T.BAT", "d/t.bat", 0, 2}, // created
        {"rm d/T.BAT", "d/t.bat", -1, -1},  // removed
        {"touch d/t.btm", "d/T.btm", 0, 3},
        {"mv d/t.btm d/t.com", "d/t.btm", -1, 0}, // replaced
        {"rm d/t.com && printf '#!/bin/sh\\n' > d/t && chmod 755 d/t", "d/t.com", -1, 4},
    };
    std::vector<std::string> scripts;
    for (const auto& s : steps)
        scripts.push_back(program(scripts.size(), s.commands));
    int before = -1;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto& s = steps[i];
        settle();
        EXPECT_EQ(found(), before) << "before " << s.commands;
        run(scripts[i]);
        EXPECT_EQ(rt::access(s.name, rt::exec_ok), s.access) << s.commands;
        EXPECT_EQ(found(), s.found) << s.commands;
        before = s.found;
    }
}

// The margin after a directory's or file's last change within which a later
// change may be stamped with the same times: 20 ms where the times have
// nanoseconds, 2 s where they are whole seconds. The later of the two times
// counts; a time after now never settles.
TEST(Settled, TheMarginAfterTheLastChange) {
    const auto at = [](long long ms) { return timespec{time_t(ms / 1000), (ms % 1000) * 1000000}; };
    const struct {
        long long mtime, ctime, now; // in ms
        bool want;
    } cases[] = {
        {100500, 100500, 100519, false}, {100500, 100500, 100521, true},
        {100500, 100510, 100521, false}, {100510, 100500, 100521, false},
        {100000, 100000, 101900, false}, {100000, 100000, 102100, true},
        {100500, 100500, 100400, false}, {100990, 101005, 101021, false},
        {101005, 100990, 101021, false}, {100990, 100995, 101021, true},
    };
    for (const auto& c : cases) {
        struct stat st = {};
        st.st_mtim = at(c.mtime);
        st.st_ctim = at(c.ctime);
        EXPECT_EQ(rt_posix::settled(st, at(c.now)), c.want)
            << c.mtime << " " << c.ctime << " " << c.now;
    }
}

// The same directory name standing for another directory, and a directory
// too large for its names to be kept, resolve as any other.
TEST_F(RtFs, ReplacedAndLargeDirectories) {
    tmp.dir("d");
    tmp.file("d/First.txt", "");
    EXPECT_EQ(resolved("D\\FIRST.TXT"), "d/First.txt");
    ASSERT_EQ(::rename(tmp.at("d").c_str(), tmp.at("old").c_str()), 0);
    tmp.dir("d");
    tmp.file("d/FIRST.txt", "");
    EXPECT_EQ(resolved("d\\first.txt"), "d/FIRST.txt");

    tmp.dir("big");
    for (int i = 0; i < 5000; ++i)
        tmp.file("big/a-rather-long-file-name-" + std::to_string(i) + ".txt", "");
    tmp.file("big/Last.Com", "");
    EXPECT_EQ(resolved("BIG\\LAST.COM"), "big/Last.Com");
    EXPECT_EQ(rt::access("big\\last.com", rt::exec_ok), 0);
    EXPECT_EQ(rt::access("big\\none.com", rt::exec_ok), -1);
    EXPECT_EQ(errno, ENOENT);
}

// The program search's look into a directory among names that begin as the
// program's does, or sort next to it: only the stem followed by an extension
// or by nothing counts, whatever the case: with the directory read fresh, and
// with its listing kept.
TEST_F(RtFs, SearchAmongNamesThatBeginAlike) {
    tmp.dir("d");
    for (const char* n : {"t-x", "t0", "tt.exe", "T.Exe", "t.exe.txt", "u-1", "U0", "uu.com",
                          "Tool", "v-x", "v.bat"})
        tmp.file(std::string("d/") + n, "");
    tmp.file("d/w-1", "");
    tmp.file("d/W", "#!/bin/sh\n", 0755);
    const struct {
        const char* name;
        int found;           // the extension's place, 4 for a native program, or -1
        const char* becomes; // the name as found
    } cases[] = {
        {"d/t", 1, "d/T.Exe"}, {"D\\T", 1, "D\\T.Exe"},    {"d/u", -1, "d/u"},
        {"d/to", -1, "d/to"},  {"d/tool", -1, "d/tool"},   {"d/v", 2, "d/v.bat"},
        {"d/w", 4, "d/w"},     {"d/t.exe", -1, "d/t.exe"}, {"d/x", -1, "d/x"},
    };
    for (int round = 0; round < 3; ++round) {
        // Then with the directory's times settled: read once more, and kept.
        for (struct stat st; round == 1 && ::stat("d", &st) == 0;) {
            timespec now;
            ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
            if (rt_posix::settled(st, now))
                break;
            ::usleep(2000);
        }
        for (const auto& c : cases) {
            char name[rt::max_path];
            snprintf(name, sizeof name, "%s", c.name);
            EXPECT_EQ(rt::find_runnable(name, sizeof name, rt::run_extensions,
                                        rt::run_extension_count, true),
                      c.found)
                << c.name;
            if (c.found >= 0) {
                EXPECT_EQ(resolved(name), resolved(c.becomes)) << c.name;
            }
        }
    }
}

TEST_F(RtFs, ResolutionIsBounded) {
    char small[8];
    EXPECT_FALSE(rt_posix::resolve_name("12345678", small, sizeof small));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(rt_posix::resolve_name("1234567", small, sizeof small));
    const std::string huge(PATH_MAX + 10, 'a');
    EXPECT_EQ(rt::fopen(huge.c_str(), "r"), nullptr);
    EXPECT_EQ(rt::access(huge.c_str(), rt::exec_ok), -1);
}

TEST_F(RtFs, FopenMatchesCaseBlind) {
    tmp.dir("Sub");
    tmp.file("Sub/Call.Bat", "echo hi\r\n");
    rt::Stream* s = rt::fopen("SUB\\call.bat", "r");
    ASSERT_NE(s, nullptr);
    char buf[128];
    EXPECT_STREQ(rt::fgets(buf, 128, s), "echo hi\n");
    rt::fclose(s);
    EXPECT_EQ(rt::fopen("sub", "r"), nullptr); // a directory
}

TEST_F(RtFs, AccessForRunning) {
    tmp.dir("dir");
    tmp.file("plain.com", "");
    tmp.file("plain.exe", "");
    tmp.file("Plain.Bat", "");
    tmp.file("dir/x.btm", "");
    tmp.file("data.txt", "");
    tmp.file("tool", "", 0700);
    tmp.file("grouptool", "", 0610);
    tmp.file("othertool", "", 0601);
    const struct {
        const char* name;
        int want;
    } cases[] = {
        {"dir", 0},          {"DIR", 0},        {"plain.com", 0}, {"PLAIN.EXE", -1},
        {"plain.bat", 0},    {"dir\\X.btm", 0}, {"data.txt", -1}, {"tool", 0},
        {"TOOL", 0},         {"grouptool", 0},  {"othertool", 0}, {"missing", -1},
        {"missing.com", -1}, {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::access(c.name, rt::exec_ok), c.want) << c.name;
    EXPECT_EQ(rt::access("data.txt", rt::exec_ok), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(rt::access("missing", rt::exec_ok), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(RtFs, WorkingDirectory) {
    char buf[PATH_MAX];
    char real[PATH_MAX];
    ASSERT_NE(::realpath(tmp.path.c_str(), real), nullptr);
    ASSERT_EQ(rt::getcwd(buf, sizeof buf), buf);
    EXPECT_STREQ(buf, real);
    const int n = int(strlen(real));
    EXPECT_EQ(rt::getcwd(buf, n), nullptr);
    EXPECT_EQ(rt::getcwd(buf, n + 1), buf);
    EXPECT_EQ(rt::path_list_separator(), ':');
}

// chdir takes DOS spellings; a name that is no directory changes nothing.
TEST_F(RtFs, ChangeDirectory) {
    tmp.dir("Sub");
    tmp.dir("Sub/Deep");
    tmp.file("file.txt", "");
    char real[PATH_MAX];
    ASSERT_NE(::realpath(tmp.path.c_str(), real), nullptr);
    const std::string top = real;
    char buf[PATH_MAX];
    const struct {
        std::string name;
        int want;
        std::string where;
    } steps[] = {
        {"SUB\\deep", 0, top + "/Sub/Deep"},
        {"..\\..", 0, top},
        {"sub/", 0, top + "/Sub"},
        {"..", 0, top},
        {"missing", -1, top},
        {"file.txt", -1, top},
        {"d:\\sub", -1, top}, // no drives here
        {"", -1, top},
        {top + "\\SUB", 0, top + "/Sub"},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(rt::chdir(s.name.c_str()), s.want) << s.name;
        ASSERT_EQ(rt::getcwd(buf, sizeof buf), buf);
        EXPECT_EQ(std::string(buf), s.where) << s.name;
    }
}

// POSIX has no drives.
TEST(RtDrives, NoneExist) {
    char buf[PATH_MAX];
    EXPECT_EQ(rt::getdcwd('c', buf, sizeof buf), nullptr);
    EXPECT_EQ(rt::set_drive('c'), -1);
    EXPECT_EQ(rt::set_drive('Z'), -1);
}

// Names as everywhere (case-blind, backslashes); wildcards in the last
// component only, "." and ".." never matching them.
TEST_F(RtFs, Exist) {
    tmp.dir("Sub");
    tmp.dir("Empty");
    tmp.file("Sub/Data.TXT", "");
    tmp.file("readme", "");
    ::symlink("nowhere", tmp.at("dangling").c_str());
    const struct {
        const char* name;
        bool want;
    } cases[] = {
        {"readme", true},
        {"README", true},
        {"sub", true},
        {"sub\\data.txt", true},
        {"SUB/DATA.txt", true},
        {"sub\\", true},
        {".", true},
        {"..", true},
        {"missing", false},
        {"sub\\missing", false},
        {"dangling", false},
        {"", false},
        {"*", true},
        {"read*", true},
        {"r?adme", true},
        {"R*E", true},
        {"readme?", false},
        {"*.txt", false},
        {"sub\\*.txt", true},
        {"SUB/d?ta.*", true},
        {"sub/*.bat", false},
        {"empty\\*", false},
        {"empty/*.*", false},
        {"empty/.*", false},
        {"nodir\\*", false},
        {"s*b\\data.txt", false},
        {"**e", true},
        {"*a*e", true},
        {"?", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::exist(c.name), c.want) << c.name;
}

} // namespace
