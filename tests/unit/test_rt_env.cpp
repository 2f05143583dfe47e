// The environment table: exact names, order kept, entries copied.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rt.h"
#include "rtcommon.h"

namespace {

int index_of(const char* name) {
    const size_t n = strlen(name);
    for (int i = 0; rt::env_entry(i); ++i)
        if (strncmp(rt::env_entry(i), name, n) == 0 && rt::env_entry(i)[n] == '=')
            return i;
    return -1;
}

int entry_count() {
    int n = 0;
    while (rt::env_entry(n))
        ++n;
    return n;
}

TEST(RtEnv, ChangesInPlaceAndAppendsAtTheEnd) {
    ASSERT_EQ(rt::putenv("RTE_A=1"), 0);
    ASSERT_EQ(rt::putenv("RTE_B=2"), 0);
    const int a = index_of("RTE_A");
    const int b = index_of("RTE_B");
    ASSERT_GE(a, 0);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(rt::env_entry(entry_count() - 1), std::string("RTE_B=2"));

    ASSERT_EQ(rt::putenv("RTE_A=changed=twice"), 0);
    EXPECT_EQ(index_of("RTE_A"), a);
    EXPECT_STREQ(rt::getenv("RTE_A"), "changed=twice");
    EXPECT_STREQ(rt::env_entry(a), "RTE_A=changed=twice");
    EXPECT_EQ(index_of("RTE_B"), b);

    ASSERT_EQ(rt::putenv("RTE_C=3"), 0);
    EXPECT_EQ(index_of("RTE_C"), entry_count() - 1);
    EXPECT_EQ(rt::env_entry(entry_count()), nullptr);
    EXPECT_EQ(rt::env_entry(-1), nullptr);
}

TEST(RtEnv, NamesMatchExactly) {
    ASSERT_EQ(rt::putenv("RTE_Case=x"), 0);
    EXPECT_STREQ(rt::getenv("RTE_Case"), "x");
    EXPECT_EQ(rt::getenv("RTE_CASE"), nullptr);
    EXPECT_EQ(rt::getenv("RTE_Cas"), nullptr);
    EXPECT_EQ(rt::getenv("RTE_Case="), nullptr);
    ASSERT_EQ(rt::putenv("RTE_CASE=y"), 0);
    EXPECT_STREQ(rt::getenv("RTE_Case"), "x");
    EXPECT_NE(index_of("RTE_Case"), index_of("RTE_CASE"));
}

TEST(RtEnv, EmptyValueStaysDefined) {
    ASSERT_EQ(rt::putenv("RTE_E=full"), 0);
    const int at = index_of("RTE_E");
    ASSERT_EQ(rt::putenv("RTE_E="), 0);
    ASSERT_NE(rt::getenv("RTE_E"), nullptr);
    EXPECT_STREQ(rt::getenv("RTE_E"), "");
    EXPECT_EQ(index_of("RTE_E"), at);
}

TEST(RtEnv, EntriesThatAreNoVariableChangeNothing) {
    ASSERT_EQ(rt::putenv("RTE_N=1"), 0);
    const int before = entry_count();
    for (const char* bad : {"=x", "=", "RTE_N", ""})
        EXPECT_EQ(rt::putenv(bad), -1) << bad;
    EXPECT_EQ(entry_count(), before);
    EXPECT_STREQ(rt::getenv("RTE_N"), "1");
    EXPECT_EQ(rt::getenv(""), nullptr);
}

TEST(RtEnv, TextIsCopied) {
    char entry[] = "RTE_COPY=before";
    ASSERT_EQ(rt::putenv(entry), 0);
    strcpy(entry, "RTE_COPY=after!");
    EXPECT_STREQ(rt::getenv("RTE_COPY"), "before");
}

// Many entries: every one found by its exact name, in the order of insertion,
// through every growth of the table and its index (also past 65,535 entries),
// with changes in place and empty values among them.
TEST(RtEnv, ManyEntriesKeepTheirPlaces) {
    const int first = entry_count();
    constexpr int n = 70000;
    std::vector<std::string> expected; // the entries as they should stand, in order
    char entry[32];
    for (int i = 0; i < n; ++i) {
        snprintf(entry, sizeof entry, "RTM%05d=%s", i, i % 7 == 0 ? "" : "v");
        ASSERT_EQ(rt::putenv(entry), 0) << entry;
        expected.push_back(entry);
        if (i % 1000 == 999) {
            // An earlier one changed while the table grows.
            snprintf(entry, sizeof entry, "RTM%05d=changed", i / 2);
            ASSERT_EQ(rt::putenv(entry), 0);
            expected[size_t(i / 2)] = entry;
        }
    }
    ASSERT_EQ(entry_count(), first + n);
    for (int i = 0; i < n; ++i) {
        const std::string& e = expected[size_t(i)];
        const size_t eq = e.find('=');
        ASSERT_STREQ(rt::getenv(e.substr(0, eq).c_str()), e.c_str() + eq + 1) << e;
        ASSERT_STREQ(rt::env_entry(first + i), e.c_str());
    }
    // Names that differ only in case, in length or by a prefix stay apart.
    EXPECT_EQ(rt::getenv("rtm00001"), nullptr);
    EXPECT_EQ(rt::getenv("RTM0000"), nullptr);
    EXPECT_EQ(rt::getenv("RTM000001"), nullptr);
    EXPECT_EQ(rt::getenv("RTM"), nullptr);
    ASSERT_EQ(rt::putenv("rtm00001=lower"), 0);
    EXPECT_STREQ(rt::getenv("rtm00001"), "lower");
    EXPECT_STREQ(rt::getenv("RTM00001"), "v");
    EXPECT_EQ(index_of("rtm00001"), first + n);
    EXPECT_EQ(rt::env_entry(first + n + 1), nullptr);
}

// Entries appended at start (an inherited environment) are found as set ones
// are, through the index too; of a name given twice the first is kept and the
// later one dropped, and putenv changes the one kept.
TEST(RtEnv, AppendedEntriesAreFound) {
    const int first = entry_count();
    constexpr int n = 3000;
    char entry[32];
    for (int i = 0; i < n; ++i) {
        snprintf(entry, sizeof entry, "RTA%05d=%d", i, i);
        ASSERT_EQ(rt_common::env_append(entry), 0) << entry;
    }
    EXPECT_EQ(rt_common::env_append("RTA00007=second"), 0);
    for (int i = 0; i < n; ++i) {
        snprintf(entry, sizeof entry, "RTA%05d", i);
        ASSERT_STREQ(rt::getenv(entry), std::to_string(i).c_str()) << entry;
    }
    ASSERT_EQ(rt::putenv("RTA00007=changed"), 0);
    EXPECT_STREQ(rt::getenv("RTA00007"), "changed");
    EXPECT_STREQ(rt::env_entry(first + 7), "RTA00007=changed");
    EXPECT_EQ(rt::env_entry(first + n), nullptr);
}

// The interpreter given an environment that holds a name twice: what set
// shows is what a program it starts gets, before set changes it and after.
TEST(RtEnv, AProgramGetsWhatSetShows) {
    int keys[2], out[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(keys[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        for (const int fd : {keys[0], keys[1], out[0], out[1]})
            close(fd);
        const char* argv[] = {CORVEL_BINARY, nullptr}; // keys from the pipe
        const char* envp[] = {"A=1", "B=x", "A=2", nullptr};
        execve(CORVEL_BINARY, const_cast<char**>(argv), const_cast<char**>(envp));
        _exit(127);
    }
    close(keys[0]);
    close(out[1]);
    const std::string typed = "set\r/usr/bin/env\rset A=3\r/usr/bin/env\rexit\r";
    ASSERT_EQ(write(keys[1], typed.data(), typed.size()), ssize_t(typed.size()));
    close(keys[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    close(out[0]);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_NE(text.find(">set\nA=1\nB=x\n" + std::string(cwd) + ">"), std::string::npos) << text;
    EXPECT_NE(text.find(">/usr/bin/env\nA=1\nB=x\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find(">/usr/bin/env\nA=3\nB=x\n\n"), std::string::npos) << text;
}

// The table is the layer's own: the C library's environment is not consulted.
TEST(RtEnv, IndependentOfTheLibraryEnvironment) {
    ::setenv("RTE_LIBC_ONLY", "1", 1);
    EXPECT_EQ(rt::getenv("RTE_LIBC_ONLY"), nullptr);
}

// Clearing empties the table, also the vector a program would get, and the
// table fills again from nothing.
TEST(RtEnv, ClearRemovesEveryEntry) {
    ASSERT_EQ(rt::putenv("RTE_K1=1"), 0);
    ASSERT_EQ(rt::putenv("RTE_K2=2"), 0);
    rt_common::env_clear();
    EXPECT_EQ(entry_count(), 0);
    EXPECT_EQ(rt::getenv("RTE_K1"), nullptr);
    EXPECT_EQ(rt_common::env_vector()[0], nullptr);
    rt_common::env_clear();
    ASSERT_EQ(rt::putenv("RTE_K2=again"), 0);
    EXPECT_EQ(entry_count(), 1);
    EXPECT_STREQ(rt::getenv("RTE_K2"), "again");
    EXPECT_STREQ(rt_common::env_vector()[0], "RTE_K2=again");
}

} // namespace
