// The terminal key decoder: bytes as terminals send them, DOS key codes out.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "keydecode.h"

namespace {

// Feeds the bytes; "timeout" stands for the short wait running out at the end.
std::vector<int> decode(const std::string& bytes, bool timeout = true) {
    rt_posix::KeyDecoder d;
    std::vector<int> keys;
    unsigned char out[rt_posix::key_codes_max];
    for (const char b : bytes) {
        const int n = rt_posix::key_feed(d, static_cast<unsigned char>(b), out);
        keys.insert(keys.end(), out, out + n);
    }
    if (timeout) {
        const int n = rt_posix::key_timeout(d, out);
        keys.insert(keys.end(), out, out + n);
    }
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

} // namespace
