// The set command's parsing and the environment operations behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvel.h"

namespace {

// Hands the text to set_func as the parameters of a zeroed BATCH_FILE on the standard streams.
// Nothing is returned, so the tests judge a call by the environment it leaves.
void set(const char* params) {
    BATCH_FILE b{};
    b.output = rt::std_out();
    b.input = rt::std_in();
    copy_str(b.parameters, params);
    set_func(&b);
}

// The brackets keep a variable set to nothing, "[]", apart from one that is "unset", and make
// blanks at either end of a value visible.
std::string value(const char* name) {
    const char* v = rt::getenv(name);
    return v ? std::string("[") + v + "]" : "unset";
}

// Walks a block of NUL-terminated strings laid end to end: strlen(e) + 1 steps over an entry and
// its NUL, and an empty string ends the list.
std::vector<std::string> envlist() {
    std::vector<std::string> out;
    const char* block = get_envlist();
    EXPECT_NE(block, nullptr);
    for (const char* e = block; e && *e; e += strlen(e) + 1)
        out.push_back(e);
    return out;
}

// Counts by asking for entries from 0 upwards until rt::env_entry gives null.
int env_count() {
    int n = 0;
    while (rt::env_entry(n))
        ++n;
    return n;
}

TEST(Set, Table) {
    struct Case {
        const char* params;
        const char* name;
        const char* value; // as value() shows it
    } cases[] = {
        {"st_foo=bar", "ST_FOO", "[bar]"},
        {"St_Foo=baz", "ST_FOO", "[baz]"},
        {"st_foo = bar", "ST_FOO", "[bar]"},
        {"st_foo=  bar baz", "ST_FOO", "[bar baz]"},
        {"st_foo=bar baz  ", "ST_FOO", "[bar baz  ]"},
        {"st_foo bar baz", "ST_FOO", "[bar baz]"},
        {"st_foo   bar  baz", "ST_FOO", "[bar  baz]"},
        {"st_a,b", "ST_A", "[,b]"},
        {"st_a=b=c", "ST_A", "[b=c]"},
        {"st_a=", "ST_A", "[]"},
        {"st_t\tx=1", "ST_T\tX", "[1]"},
        // Only the space is a blank: tabs stay in names and values.
        {"st_foo=\tbar\t", "ST_FOO", "[\tbar\t]"},
        {"\tst_u\t =1", "\tST_U\t", "[1]"},
        {"st_foo \tbar\t", "ST_FOO", "[\tbar\t]"},
        {"st_\xe4=hi", "ST_\xe4", "[hi]"},
    };
    // The rows share one environment and reuse names such as ST_FOO, so each value is checked
    // before the next row overwrites it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        set(c.params);
        EXPECT_EQ(value(c.name), c.value);
    }
}

TEST(Set, ShowingChangesNothing) {
    const int before = env_count();
    set("st_nosuch");
    EXPECT_EQ(value("ST_NOSUCH"), "unset");
    EXPECT_EQ(env_count(), before);
}

// A comma ends a name just as = does ("st_a,b" sets ST_A to ",b"), so ",text" has an empty name
// too.
TEST(Set, EmptyNameChangesNothing) {
    const int before = env_count();
    set("=text");
    set("  =text");
    set(",text");
    EXPECT_EQ(env_count(), before);
}

TEST(Set, NameOfMoreThan79CharactersIsRefused) {
    const std::string n79 = "ST_" + std::string(76, 'N');
    const std::string n80 = n79 + "N";
    std::string upper79 = n79;
    set((n79 + "=ok").c_str());
    EXPECT_EQ(value(n79.c_str()), "[ok]");
    // Counted after the 79-character name is set, so any variable added by the three longer names
    // would show.
    const int before = env_count();
    set((n80 + "=no").c_str());
    set((n80 + " no").c_str());
    set((n80 + "X=no").c_str());
    EXPECT_EQ(env_count(), before);
    EXPECT_EQ(value(n79.c_str()), "[ok]") << "a cut name must not reach another variable";
    // Blanks around the name do not count against it.
    set(("  " + n79 + "   =again").c_str());
    EXPECT_EQ(value(n79.c_str()), "[again]");
}

TEST(Set, LowerCaseNamesCannotBeReached) {
    // rt::putenv keeps the name as given, while set raises it to upper case, so two separate
    // variables result.
    ASSERT_EQ(rt::putenv("st_lower=x"), 0);
    set("st_lower=y");
    EXPECT_EQ(value("st_lower"), "[x]");
    EXPECT_EQ(value("ST_LOWER"), "[y]");
}

TEST(SetEnv, BuildsTheEntry) {
    EXPECT_EQ(set_env("SE_ONE", "1 2"), 0);
    EXPECT_EQ(value("SE_ONE"), "[1 2]");
    EXPECT_EQ(set_env("SE_ONE", ""), 0);
    EXPECT_EQ(value("SE_ONE"), "[]");
}

TEST(SetEnv, PairThatDoesNotFitIsNotSet) {
    // The 1 is for the closing NUL and the 7 for "SE_BIG=". One more character gives -1 and leaves
    // the old value.
    const std::string fits(env_entry_size - 1 - 7, 'v'); // "SE_BIG=" + value: all it holds
    EXPECT_EQ(set_env("SE_BIG", fits.c_str()), 0);
    EXPECT_EQ(value("SE_BIG"), "[" + fits + "]");
    EXPECT_EQ(set_env("SE_BIG", (fits + "v").c_str()), -1);
    EXPECT_EQ(value("SE_BIG"), "[" + fits + "]");
}

TEST(GetEnvList, EntriesInTheEnvironmentsOrder) {
    set("gl_first=1");
    set("gl_second=2");
    set("gl_first=changed");
    const std::vector<std::string> list = envlist();
    ASSERT_EQ(int(list.size()), env_count());
    for (int i = 0; i < env_count(); ++i)
        EXPECT_EQ(list[i], rt::env_entry(i));
    // With fewer than two entries, size() - 2 would wrap round to a huge index.
    ASSERT_GE(list.size(), 2u);
    // Changing GL_FIRST kept its place ahead of GL_SECOND instead of moving it to the end.
    EXPECT_EQ(list[list.size() - 2], "GL_FIRST=changed");
    EXPECT_EQ(list.back(), "GL_SECOND=2");
    // Each call gives a fresh snapshot.
    set("gl_third=3");
    EXPECT_EQ(envlist().back(), "GL_THIRD=3");
}

} // namespace
