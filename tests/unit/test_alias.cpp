// The alias table and alias expansion. The table is process-wide: every test
// removes what it defined.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "corvel.h"

namespace {

class Alias : public ::testing::Test {
  protected:
    // Runs the alias command with the given parameter text (as the line split
    // leaves it) and remembers the name so that TearDown can remove it.
    void alias(const char* params) {
        BATCH_FILE b{};
        b.output = rt::std_out();
        b.input = rt::std_in();
        copy_str(b.parameters, params);
        if (const char* eq = strchr(params, '=')) {
            std::string name(params, eq);
            char tmp[line_size];
            copy_str(tmp, name.c_str());
            partstrlower(tmp);
            names.push_back(tmp);
        }
        alias_func(&b);
    }
    void TearDown() override {
        for (const std::string& n : names)
            aliasdel(n.c_str());
        for (const std::string& n : names)
            EXPECT_EQ(alias_get(n.c_str()), nullptr) << n;
    }
    std::vector<std::string> names;
};

// The line as expansion left it; an overflow (-1) must leave it empty.
std::string expand(const std::string& line, int maxlen = line_size) {
    char buf[line_size];
    copy_str(buf, line.c_str());
    const int result = aliasexpand(buf, maxlen);
    EXPECT_TRUE(result == 0 || (result == -1 && !buf[0])) << line;
    return buf;
}

TEST(Trim, WhiteSpaceIsTheSixAsciiCharacters) {
    char s[] = " \t\n\v\f\rab c\t\r\n \v\f";
    EXPECT_STREQ(ltrim(s), "ab c\t\r\n \v\f");
    EXPECT_EQ(trim(s), s + 6);
    EXPECT_STREQ(s + 6, "ab c");
    char blank[] = " \t ";
    EXPECT_STREQ(trim(blank), "");
    char high[] = "\xa0x\xa0";
    EXPECT_STREQ(trim(high), "\xa0x\xa0");
}

TEST(PartStrLower, FirstWordOnly) {
    char a[] = "ECHO Hello";
    partstrlower(a);
    EXPECT_STREQ(a, "echo Hello");
    char b[] = " ECHO";
    partstrlower(b);
    EXPECT_STREQ(b, " ECHO");
    char c[] = "\xc4XY\tZ";
    partstrlower(c);
    EXPECT_STREQ(c, "\xc4xy\tZ");
}

TEST(AliasExpand, WithoutAliasesTrimsAndLowerCasesTheHead) {
    EXPECT_EQ(expand("  ECHO Hello World"), "echo Hello World");
    EXPECT_EQ(expand("\t\rDIR"), "dir");
    EXPECT_EQ(expand("*DIR X"), "DIR X");
    EXPECT_EQ(expand("  *  LS x"), "LS x");
    EXPECT_EQ(expand("   "), "");
    EXPECT_EQ(expand(""), "");
}

TEST_F(Alias, DefinitionLowerCasesNameAndTextHead) {
    alias("LS=DIR /W");
    EXPECT_STREQ(alias_get("ls"), "dir /W");
    EXPECT_STREQ(alias_get("LS"), "dir /W");
    // Replacing keeps the text exactly as typed.
    alias("ls=DIR /P");
    EXPECT_STREQ(alias_get("Ls"), "DIR /P");
    EXPECT_EQ(alias_get("nosuch"), nullptr);
    // The value is trimmed at both ends; only white space gives an empty text.
    alias("t=  \tsome text\t ");
    EXPECT_STREQ(alias_get("t"), "some text");
    alias("e= \t ");
    EXPECT_STREQ(alias_get("e"), "");
    // Later "=" belong to the value.
    alias("q=a=b");
    EXPECT_STREQ(alias_get("q"), "a=b");
}

TEST_F(Alias, RemoveWithEmptyValue) {
    alias("x=y");
    alias("x=");
    EXPECT_EQ(alias_get("x"), nullptr);
    alias("nosuch=");
    aliasdel("nosuch");
    EXPECT_EQ(expand("x"), "x");
    // The name is lower-cased before it is looked for, as when defining.
    alias("Up Case=y");
    alias("UP Case=");
    EXPECT_EQ(alias_get("up Case"), nullptr);
}

TEST_F(Alias, ExpansionTable) {
    struct Case {
        std::vector<const char*> aliases;
        const char* line;
        const char* out;
    } cases[] = {
        {{"ls=dir /w"}, "ls foo", "dir /w foo"},
        {{"ls=dir /w"}, "LS foo", "dir /w foo"},
        {{"ls=dir /w"}, "  ls", "dir /w"},
        {{"ls=dir /w"}, "ls\tfoo", "dir /w\tfoo"},
        {{"ls=dir /w"}, "ls  foo", "dir /w  foo"},
        {{"ls=dir /w"}, "lsx", "lsx"},
        {{"ls=dir /w"}, "ls.bat", "ls.bat"},
        {{"ls=dir /w"}, "x ls", "x ls"},
        {{"ls=dir /w"}, "*ls foo", "ls foo"},
        {{"ls=dir /w"}, "@ls", "@ls"},
        {{"a=a b"}, "a", "a b"},
        {{"a=b x", "b=c y"}, "a", "c y x"},
        {{"b=c y", "a=b x"}, "a", "c y x"},
        {{"a=b", "b=a"}, "a", "a"},
        {{"foo=one", "foo bar=two"}, "foo bar baz", "two baz"},
        {{"foo=one", "foo bar=two"}, "foo baz", "one baz"},
        {{"x = y"}, "x y", "x y"},
        {{"x = y"}, "x  y", "y y"},
        {{"=text"}, "", "text"},
        {{"=text"}, " \t ", "text"},
        {{"=text"}, "abc", "abc"},
        {{"=text", "text=done"}, "", "done"},
        // The text of a new alias is stored with its head lower-cased.
        {{"up=ECHO Hi"}, "up", "echo Hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.line + "'");
        for (const char* a : c.aliases)
            alias(a);
        EXPECT_EQ(expand(c.line), c.out);
        TearDown();
        names.clear();
    }
}

TEST_F(Alias, ReplacedTextIsNotLowerCasedSoItDoesNotChain) {
    alias("d=chained");
    alias("ls=d");
    EXPECT_EQ(expand("ls"), "chained");
    alias("ls=D x");
    EXPECT_EQ(expand("ls"), "D x");
}

TEST_F(Alias, EachAliasOncePerLineButAgainOnTheNextLine) {
    alias("a=b");
    alias("b=a");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(expand("a"), "a");
    EXPECT_EQ(expand("b"), "b");
}

// In a line of DOS's 128 characters (the limit is the caller's: a line's size).
TEST_F(Alias, OverflowEmptiesTheLine) {
    const std::string subst(60, 's');
    alias(("a=" + subst).c_str());
    // "a " + tail: the new length is 60 + 1 + the tail.
    EXPECT_EQ(expand("a " + std::string(66, 't'), 128), subst + " " + std::string(66, 't')); // 127
    EXPECT_EQ(expand("a " + std::string(67, 't'), 128), "");                                 // 128
    // maxlen is the size of the caller's buffer, terminator included.
    EXPECT_EQ(expand("a", 60), "");
    EXPECT_EQ(expand("a", 61), subst);
}

TEST_F(Alias, OverflowInALaterPassEmptiesTheLine) {
    alias(("a=b " + std::string(60, 'x')).c_str());
    alias(("b=" + std::string(60, 'y')).c_str());
    EXPECT_EQ(expand("a", 128), std::string(60, 'y') + " " + std::string(60, 'x'));
    EXPECT_EQ(expand("a " + std::string(10, 'z'), 128), "");
}

// The generation counter wraps after 65,536 lines. A mark left from before the
// wrap must not block the alias, and a new node (mark 0) must always apply.
TEST_F(Alias, GenerationWrapKeepsOldMarksFromBlocking) {
    alias("g=h");
    EXPECT_EQ(expand("g"), "h");
    for (int i = 0; i < 65535; ++i)
        expand("nomatch");
    EXPECT_EQ(expand("g"), "h");
    for (int i = 0; i < 70000; ++i)
        ASSERT_EQ(expand(i % 3 ? "nomatch" : "g"), i % 3 ? "nomatch" : "h") << i;
    // Whatever the counter stood at, one of these gaps spans the wrap and
    // brings it back to the mark g was given: a mark not cleared there blocks g.
    for (int gap : {65534, 65535}) {
        EXPECT_EQ(expand("g"), "h");
        for (int i = 0; i < gap; ++i)
            expand("nomatch");
        EXPECT_EQ(expand("g"), "h") << "after " << gap << " lines";
    }
}

TEST_F(Alias, GenerationWrapKeepsNewAliasesEligible) {
    for (int i = 0; i < 65537; ++i) {
        aliasdel("fresh");
        ASSERT_EQ(aliasadd("fresh", "done"), 0);
        ASSERT_EQ(expand("fresh"), "done") << i;
    }
    names.push_back("fresh");
}

TEST_F(Alias, RemovingTheLastNodeKeepsAppendingRight) {
    alias("mm=1");
    alias("bb=2");
    alias("bb=");
    alias("aa=3"); // appended after mm, the new last node
    alias("cc=4"); // between mm and aa
    EXPECT_STREQ(alias_get("aa"), "3");
    EXPECT_STREQ(alias_get("cc"), "4");
    alias("aa=");
    alias("cc=");
    alias("mm=");
    alias("zz=5"); // the table was emptied: first and last start again
    EXPECT_EQ(expand("zz"), "5");
}

// Clearing leaves the table as at start-up: empty, and filled again from
// scratch (first and last both start anew).
TEST_F(Alias, ClearRemovesEveryAlias) {
    alias("mm=1");
    alias("zz=2");
    alias("aa=3");
    alias_clear();
    for (const char* n : {"mm", "zz", "aa"})
        EXPECT_EQ(alias_get(n), nullptr) << n;
    EXPECT_EQ(expand("mm x"), "mm x");
    alias("bb=4");
    alias("cc=5");
    EXPECT_EQ(expand("bb"), "4");
    EXPECT_EQ(expand("cc"), "5");
    alias_clear();
    alias_clear(); // an empty table stays empty
    EXPECT_EQ(alias_get("bb"), nullptr);
}

#ifndef __SANITIZE_ADDRESS__
// Out of memory: a forked child caps its address space so that the copy of a
// huge text fails, and reports by its exit status whether the table is exactly
// as it was (1: a result, 2: the old text, 3: a half-made alias, 4: the list).
int aliasadd_out_of_memory() {
    if (aliasadd("mm", "old") != 0 || aliasadd("aa", "low") != 0)
        return 1;
    const size_t huge = size_t(128) << 20;
    char* text = static_cast<char*>(malloc(huge + 1));
    if (!text)
        return 1;
    memset(text, 'h', huge);
    text[huge] = 0;
    long kib = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        long pages = 0;
        if (fscanf(f, "%ld", &pages) == 1)
            kib = pages * (sysconf(_SC_PAGESIZE) / 1024);
        fclose(f);
    }
    if (kib <= 0)
        return 1;
    const rlim_t cap = rlim_t(kib + 64 * 1024) * 1024; // 64 MiB to spare
    const struct rlimit limit = {cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 1;
    if (aliasadd("mm", text) != -1) // replacing: the copy of the text fails
        return 1;
    if (!alias_get("mm") || strcmp(alias_get("mm"), "old") != 0)
        return 2;
    if (aliasadd("zz", text) != -1 || aliasadd(text, "x") != -1) // new aliases
        return 1;
    if (alias_get("zz") || alias_get(text))
        return 3;
    // The list still links up: a name that sorts last is appended after "aa".
    if (aliasadd("a", "tail") != 0 || aliasadd("zz", "head") != 0)
        return 1;
    char line[line_size] = "a";
    aliasexpand(line, line_size);
    if (strcmp(line, "tail") != 0)
        return 4;
    copy_str(line, "zz");
    aliasexpand(line, line_size);
    return strcmp(line, "head") == 0 ? 0 : 4;
}

TEST_F(Alias, AliasaddOutOfMemoryLeavesTheTableAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(aliasadd_out_of_memory()), ::testing::ExitedWithCode(0), "");
}
#endif // the sanitizer's allocator does not fail under an address-space cap

} // namespace
