// The environment table: exact names, order kept, entries copied.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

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
