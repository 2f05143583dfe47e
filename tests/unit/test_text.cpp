// The text helpers that edit command lines in place.
#include <gtest/gtest.h>

#include <string>

#include "corvel.h"

TEST(CharInStr, FindsCharactersAndAlwaysTheTerminator) {
    EXPECT_EQ(char_in_str('b', "abc"), 1);
    EXPECT_EQ(char_in_str('z', "abc"), 0);
    EXPECT_EQ(char_in_str('a', ""), 0);
    EXPECT_EQ(char_in_str(0, "abc"), 1);
    EXPECT_EQ(char_in_str(0, ""), 1);
    // Where char is signed the stored byte reads as -23, so a match with 0xe9 needs both sides
    // brought to the same type.
    EXPECT_EQ(char_in_str(0xe9, "caf\xe9"), 1);
}

TEST(StrDel, RemovesFromTheFront) {
    char text[16] = "abcdef";
    EXPECT_EQ(str_del(text, 2), text);
    EXPECT_STREQ(text, "cdef");
    str_del(text, 0);
    EXPECT_STREQ(text, "cdef");
    // The count equals the length of "cdef", so only the terminator is left.
    str_del(text, 4);
    EXPECT_STREQ(text, "");
    char inner[16] = "a%1b";
    // A pointer into the string edits its middle: "%1b" becomes "1b" and the 'a' before it stays.
    str_del(inner + 1, 1);
    EXPECT_STREQ(inner, "a1b");
}

TEST(StrIns, SplicesAtTheFront) {
    char text[32] = "world";
    EXPECT_EQ(str_ins(text, "hello "), text);
    EXPECT_STREQ(text, "hello world");
    char empty[8] = "";
    str_ins(empty, "abc");
    EXPECT_STREQ(empty, "abc");
    char mid[16] = "ab";
    // The array must hold both texts and the terminator, here 2 + 2 + 1 of 16 bytes.
    str_ins(mid + 1, "XY");
    EXPECT_STREQ(mid, "aXYb");
    str_ins(mid, "");
    EXPECT_STREQ(mid, "aXYb");
}

struct FirstParamCase {
    const char* text;
    const char* word;
    const char* rest;
};

// A space ends the word and is dropped; a comma ends it but stays in the rest, and a tab does not
// end it.
TEST(GetFirstParam, CutsTheFirstWord) {
    const FirstParamCase cases[] = {
        {"  copy  a b  ", "copy", "a b"},
        {"echo,hi", "echo", ",hi"},
        {",x", "", ",x"},
        {"   ", "", ""},
        {"", "", ""},
        {"a\tb c", "a\tb", "c"},
        {"word", "word", ""},
        {"x ,y", "x", ",y"},
        {"  a  ,  b  ", "a", ",  b"},
    };
    for (const auto& c : cases) {
        char text[256];
        // The call shortens its argument in place, so each case needs a writable copy of its
        // literal.
        copy_str(text, c.text);
        const std::string word = get_first_param(text);
        EXPECT_EQ(word, c.word) << "text '" << c.text << "'";
        EXPECT_STREQ(text, c.rest) << "text '" << c.text << "'";
    }
}
