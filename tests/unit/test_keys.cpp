// The terminal key decoder: bytes as terminals send them, DOS key codes out.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "keydecode.h"

namespace {

// Feeds the bytes; "timeout" stands for the short wait running out at the end.
// The codes each call gave, one entry per call that gave any.
std::vector<std::vector<int>> decode_calls(const std::string& bytes, bool utf8,
                                           bool timeout = true) {
    rt_posix::KeyDecoder d;
    d.utf8 = utf8;
    std::vector<std::vector<int>> calls;
    unsigned char out[rt_posix::key_codes_max];
    for (const char b : bytes) {
        const int n = rt_posix::key_feed(d, static_cast<unsigned char>(b), out);
        if (n)
            calls.emplace_back(out, out + n);
    }
    if (timeout) {
        const int n = rt_posix::key_timeout(d, out);
        if (n)
            calls.emplace_back(out, out + n);
    }
    return calls;
}

std::vector<int> decode(const std::string& bytes, bool timeout = true, bool utf8 = false) {
    std::vector<int> keys;
    for (const auto& call : decode_calls(bytes, utf8, timeout))
        keys.insert(keys.end(), call.begin(), call.end());
    return keys;
}

struct KeyCase {
    const char* bytes;
    std::vector<int> keys;
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, Decodes) {
    const KeyCase& k = GetParam();
    EXPECT_EQ(decode(k.bytes), k.keys) << "bytes: " << ::testing::PrintToString(k.bytes);
}

const KeyCase key_cases[] = {
    // Plain bytes: Backspace in both forms, Enter, Ctrl-J, control keys unchanged.
    {"a", {'a'}},
    {"\x7f", {8}},
    {"\b", {8}},
    {"\r", {13}},
    {"\n", {10}},
    {"\x16", {22}},
    {"\x03", {3}},
    {"\t", {9}},
    {"\xe9", {0xe9}},
    // CSI forms (xterm, tmux, screen).
    {"\e[A", {0, 72}},
    {"\e[B", {0, 80}},
    {"\e[C", {0, 77}},
    {"\e[D", {0, 75}},
    {"\e[H", {0, 71}},
    {"\e[F", {0, 79}},
    // SS3 forms (application cursor keys).
    {"\eOA", {0, 72}},
    {"\eOB", {0, 80}},
    {"\eOC", {0, 77}},
    {"\eOD", {0, 75}},
    {"\eOH", {0, 71}},
    {"\eOF", {0, 79}},
    {"\eOP", {0, 59}},
    {"\eOQ", {0, 60}},
    {"\eOR", {0, 61}},
    {"\eOS", {0, 62}},
    // "~" forms, rxvt's Home and End among them.
    {"\e[1~", {0, 71}},
    {"\e[2~", {0, 82}},
    {"\e[3~", {0, 83}},
    {"\e[4~", {0, 79}},
    {"\e[5~", {0, 73}},
    {"\e[6~", {0, 81}},
    {"\e[7~", {0, 71}},
    {"\e[8~", {0, 79}},
    {"\e[11~", {0, 59}},
    {"\e[15~", {0, 63}},
    {"\e[17~", {0, 64}},
    {"\e[21~", {0, 68}},
    {"\e[23~", {0, 133}},
    {"\e[24~", {0, 134}},
    // The Linux console's function keys.
    {"\e[[A", {0, 59}},
    {"\e[[C", {0, 61}},
    {"\e[[E", {0, 63}},
    // Modifiers give the plain key.
    {"\e[1;5C", {0, 77}},
    {"\e[1;2A", {0, 72}},
    {"\e[3;5~", {0, 83}},
    {"\e[1;5P", {0, 59}},
    {"\e[15;2~", {0, 63}},
    {"\e[3^", {0, 83}},
    // Lone Escape, and Escape twice.
    {"\e", {27}},
    {"\e\e", {27, 27}},
    // Unknown sequences are dropped whole, nothing of them lands as a key.
    {"\e[Z", {}},
    {"\e[E", {}},
    {"\e[99~", {}},
    {"\e[16~", {}},
    {"\e[12;40R", {}},                                     // a cursor position report
    {"\e[?1;2c", {}},                                      // a device attributes reply
    {"\e[<0;10;5M", {}},                                   // an SGR mouse report
    {"\e[200~", {}},                                       // bracketed paste start
    {"\e[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17x", {}}, // long parameter lists
    {"\e[ q", {}},                                         // an intermediate byte
    {"\eOx", {}},
    {"\e[[Z", {}},
    {"\ea", {}}, // Alt and a letter
    // Keys around and after sequences.
    {"a\e[Db", {'a', 0, 75, 'b'}},
    {"\e[Zq", {'q'}},
    {"\e[A\e[B", {0, 72, 0, 80}},
    {"\e\r", {27, 13}},    // Escape, then Enter: not a sequence
    {"\e[1\r", {13}},      // a control byte cuts a sequence short
    {"\e[1\e[A", {0, 72}}, // ESC inside a sequence starts a new one
};

// The name of the byte at b, or of the pair ESC [ or ESC O there; b steps past it.
std::string byte_name(const char*& b) {
    static const std::pair<char, const char*> names[] = {
        {'\b', "Bs"},    {'\t', "Tab"},  {'\n', "Lf"},  {'\r', "Cr"},
        {'\x7f', "Del"}, {' ', "Space"}, {';', "Semi"}, {'~', "Tilde"},
        {'^', "Caret"},  {'?', "Quest"}, {'<', "Lt"},   {'[', "Lb"}};
    const unsigned char c = static_cast<unsigned char>(*b++);
    if (c == 27 && (*b == '[' || *b == 'O'))
        return *b++ == '[' ? "Csi" : "Ss3";
    if (c == 27)
        return "Esc";
    for (const auto& [byte, name] : names)
        if (c == static_cast<unsigned char>(byte))
            return name;
    if (c >= 1 && c <= 26)
        return std::string("Ctrl") + char('A' + c - 1);
    char hex[4];
    snprintf(hex, sizeof hex, "x%02X", c);
    return hex;
}

// The test's name, from the bytes: letters and digits as they are, the rest by
// name, joined with "_" ("\e[1;5C" is Csi_1_Semi_5C, "a\x7f" a_Del), so that
// ctest -R can pick one row.
std::string key_case_name(const ::testing::TestParamInfo<KeyCase>& info) {
    std::string joined;
    for (const char* b = info.param.bytes; *b;) {
        std::string part;
        if (!isalnum(static_cast<unsigned char>(*b)))
            part = byte_name(b);
        else
            while (*b && isalnum(static_cast<unsigned char>(*b)))
                part += *b++;
        joined += (joined.empty() ? "" : "_") + part;
    }
    return joined;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(key_cases), key_case_name);

// Ctrl-@ (Ctrl-Space) arrives as a NUL byte: it is the DOS key 0 3, so the
// key after it is still a key of its own and never taken as a scan code.
TEST(KeyDecoder, CtrlAtIsAnExtendedKey) {
    EXPECT_EQ(decode(std::string("a\0b", 3)), (std::vector<int>{'a', 0, 3, 'b'}));
    EXPECT_EQ(decode(std::string("\e\0", 2)), (std::vector<int>{27, 0, 3}));
}

TEST(KeyDecoder, EscapeWaitsOnlyWhileALoneEscapeIsOpen) {
    rt_posix::KeyDecoder d;
    unsigned char out[rt_posix::key_codes_max];
    EXPECT_FALSE(rt_posix::key_escape_pending(d));
    EXPECT_EQ(rt_posix::key_feed(d, 27, out), 0);
    EXPECT_TRUE(rt_posix::key_escape_pending(d));
    EXPECT_EQ(rt_posix::key_feed(d, '[', out), 0);
    EXPECT_FALSE(rt_posix::key_escape_pending(d));
    EXPECT_TRUE(rt_posix::key_in_sequence(d));
    // An unfinished sequence gives nothing when the wait runs out.
    EXPECT_EQ(rt_posix::key_timeout(d, out), 0);
    EXPECT_EQ(rt_posix::key_feed(d, 'A', out), 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 72);
    EXPECT_FALSE(rt_posix::key_in_sequence(d));
}

TEST(KeyDecoder, NoByteSequenceLeaksIntoTheLine) {
    // Every 3- and 4-byte sequence after ESC [ either makes one extended key
    // or nothing: no printable byte of it comes out as a character.
    for (int a = 0x20; a < 0x7f; ++a) {
        for (int b = 0x40; b < 0x7f; ++b) {
            const std::string s = std::string("\e[") + char(a) + char(b);
            const std::vector<int> keys = decode(s);
            if (a >= 0x40 && a != '[') { // a is the final byte; b is a key of its own
                ASSERT_EQ(keys.back(), b) << s;
                continue;
            }
            ASSERT_TRUE(keys.empty() || (keys.size() == 2 && keys[0] == 0))
                << ::testing::PrintToString(s);
        }
    }
}

// ---- UTF-8 from a terminal whose characters are UTF-8 ---------------------------

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::vector<std::vector<int>> calls; // the codes each call gives
};

class Utf8Keys : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Keys, WholeCharactersTogether) {
    const Utf8Case& k = GetParam();
    EXPECT_EQ(decode_calls(k.bytes, true), k.calls) << ::testing::PrintToString(k.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Utf8Keys,
    ::testing::Values(
        Utf8Case{"TwoBytes", "a\xc3\xa9", {{'a'}, {0xc3, 0xa9}}},
        Utf8Case{"ThreeBytes", "\xe2\x82\xac", {{0xe2, 0x82, 0xac}}},
        Utf8Case{"Wide", "\xe6\x97\xa5", {{0xe6, 0x97, 0xa5}}},
        Utf8Case{"FourBytes", "\xf0\x9f\x98\x80", {{0xf0, 0x9f, 0x98, 0x80}}},
        Utf8Case{"TwoInARow", "\xc3\xa9\xc3\xbc", {{0xc3, 0xa9}, {0xc3, 0xbc}}},
        // A lead byte, then a key: each byte a key, the key not swallowed.
        Utf8Case{"LeadThenLetter", "\xc3z", {{0xc3, 'z'}}},
        Utf8Case{"LeadThenEnter", "\xe2\x82\r", {{0xe2, 0x82, 13}}},
        Utf8Case{"LeadThenArrow", "\xc3\e[A", {{0xc3}, {0, 72}}},
        Utf8Case{"LeadThenLead", "\xc3\xc3\xa9", {{0xc3}, {0xc3, 0xa9}}},
        Utf8Case{"LeadThenCtrlAt", std::string("\xf0\x9f\x98\0", 4), {{0xf0, 0x9f, 0x98, 0, 3}}},
        Utf8Case{"LeadAtTheEndOfTheWait", "\xe2\x82", {{0xe2, 0x82}}},
        // Bytes that never start a character, and forms that are not well-formed.
        Utf8Case{"StrayContinuation", "\xa9", {{0xa9}}},
        Utf8Case{"NeverInUtf8", "\xff\xc0", {{0xff}, {0xc0}}},
        Utf8Case{"Overlong", "\xe0\x80\xaf", {{0xe0, 0x80}, {0xaf}}},
        Utf8Case{"Surrogate", "\xed\xa0\x80", {{0xed, 0xa0}, {0x80}}},
        Utf8Case{"PastTheLastCodePoint", "\xf4\x90\x80\x80", {{0xf4, 0x90}, {0x80}, {0x80}}},
        // Escape, then a character (Alt and it on some terminals): two keys.
        Utf8Case{"EscapeThenCharacter", "\e\xc3\xa9", {{27}, {0xc3, 0xa9}}}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

// Every character from U+0080 up comes whole from one call.
TEST(KeyDecoder, EveryCharacterComesWhole) {
    rt_posix::KeyDecoder d;
    d.utf8 = true;
    unsigned char out[rt_posix::key_codes_max];
    for (uint32_t cp = 0x80; cp <= 0x10ffff; ++cp) {
        if (cp >= 0xd800 && cp <= 0xdfff)
            continue;
        unsigned char b[4];
        const int len = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        for (int i = len - 1; i > 0; --i)
            b[i] = static_cast<unsigned char>(0x80 | ((cp >> (6 * (len - 1 - i))) & 0x3f));
        b[0] = static_cast<unsigned char>((0xf00 >> len) | (cp >> (6 * (len - 1))));
        for (int i = 0; i < len - 1; ++i)
            ASSERT_EQ(rt_posix::key_feed(d, b[i], out), 0) << std::hex << cp;
        ASSERT_EQ(rt_posix::key_feed(d, b[len - 1], out), len) << std::hex << cp;
        ASSERT_TRUE(std::equal(b, b + len, out)) << std::hex << cp;
    }
}

// Any two or three bytes from 0x80 up, with any byte after them, come out as
// they went in: nothing is lost or added, whatever breaks a sequence.
TEST(KeyDecoder, Utf8BytesComeOutAsTheyWentIn) {
    for (int a = 0x80; a <= 0xff; ++a) {
        for (int b = 0x20; b <= 0xff; ++b) {
            if (b == 0x7f)
                continue;
            const std::string two = {char(a), char(b)};
            const std::vector<int> want = {a, b};
            ASSERT_EQ(decode(two, true, true), want) << ::testing::PrintToString(two);
            if (a < 0xe0 || b < 0x80 || b > 0xbf)
                continue; // a third byte matters only after a lead of three or four
            for (int c = 0x20; c <= 0xff; ++c) {
                if (c == 0x7f)
                    continue;
                const std::string three = two + char(c);
                const std::vector<int> want3 = {a, b, c};
                ASSERT_EQ(decode(three, true, true), want3) << ::testing::PrintToString(three);
            }
        }
    }
}

// Outside a UTF-8 terminal every byte is a key of its own, as it always was.
TEST(KeyDecoder, WithoutUtf8EachByteIsAKey) {
    EXPECT_EQ(decode_calls("\xc3\xa9", false), (std::vector<std::vector<int>>{{0xc3}, {0xa9}}));
    EXPECT_EQ(decode_calls("\e\xc3", false), (std::vector<std::vector<int>>{{27, 0xc3}}));
}

} // namespace
