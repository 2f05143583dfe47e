// Matching one name against one component of a name pattern.
#include <gtest/gtest.h>

#include <string.h>

#include "rt.h"

namespace {

using rt::MatchRule;

struct MatchCase {
    const char* pattern;
    const char* name;
    MatchRule rule;
    bool want;
};

TEST(RtMatch, NamesAgainstPatterns) {
    constexpr MatchRule any = MatchRule::any_names;
    constexpr MatchRule hidden = MatchRule::dots_hidden;
    constexpr MatchRule spelling = MatchRule::spelling;
    const MatchCase cases[] = {
        {"*", "x", any, true},
        {"*", "", any, true},
        {"", "", any, true},
        {"", "x", any, false},
        {"?", "", any, false},
        {"?", "ab", any, false},
        {"a?c", "abc", any, true},
        {"*.txt", "notes.TXT", any, true},
        {"*.TXT", "notes.txt", any, true},
        {"*.txt", "notes.txt.bak", any, false},
        // A * that took too little takes more at a mismatch further on.
        {"a*b*c", "aXbYbZc", any, true},
        {"a*b*c", "aXbYbZ", any, false},
        {"*ab", "aab", any, true},
        {"**x", "x", any, true},
        {"x*", "x", any, true},
        // Case-blind for A-Z only.
        {"\xc9*", "\xe9t\xe9", any, false},
        {"\xe9*", "\xe9t\xe9", any, true},
        // A name that begins with a dot: like any other, or only for a pattern
        // that begins with one; "." and ".." never for a wildcard.
        {"*", ".profile", any, true},
        {"*", ".profile", hidden, false},
        {".*", ".profile", hidden, true},
        {"?profile", ".profile", hidden, false},
        {"*", ".", any, false},
        {"*", "..", any, false},
        {".*", "..", hidden, false},
        {"..", "..", any, true},
        {".", ".", hidden, true},
        // Without wildcards: the same name in any case, * and ? as themselves.
        {"ReadMe", "README", spelling, true},
        {"ReadMe", "README.txt", spelling, false},
        {"a*b", "a*B", spelling, true},
        {"a*b", "axb", spelling, false},
        {"a?", "ab", spelling, false},
        {"..", "..", spelling, true},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(rt::match_name(c.pattern, strlen(c.pattern), c.name, c.rule), c.want)
            << "pattern [" << c.pattern << "] name [" << c.name << "] rule " << int(c.rule);
}

TEST(RtMatch, OnlyTheGivenCharactersArePattern) {
    // n characters of a longer text.
    EXPECT_TRUE(rt::match_name("a*/rest", 2, "abc", MatchRule::any_names));
    EXPECT_FALSE(rt::match_name("ab", 1, "ab", MatchRule::any_names));
}

TEST(RtMatch, LiteralWildcardsAreOrdinaryCharacters) {
    // "*"x*: the first * quoted.
    const char pattern[] = "*x*";
    const bool literal[] = {true, false, false};
    EXPECT_TRUE(rt::match_name(pattern, 3, "*x", MatchRule::dots_hidden, literal));
    EXPECT_TRUE(rt::match_name(pattern, 3, "*xyz", MatchRule::dots_hidden, literal));
    EXPECT_FALSE(rt::match_name(pattern, 3, "axyz", MatchRule::dots_hidden, literal));
    // Quoted throughout: no wildcard.
    const bool all[] = {true};
    EXPECT_TRUE(rt::match_name("?", 1, "?", MatchRule::any_names, all));
    EXPECT_FALSE(rt::match_name("?", 1, "a", MatchRule::any_names, all));
}

} // namespace
