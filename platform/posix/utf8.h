// Well-formed UTF-8, as the terminal's key decoder and its screen take it: the
// shortest form of a code point up to U+10FFFF that is not a surrogate. Any
// other byte is a character of its own.
#pragma once

#include <stdint.h>

namespace rt_posix {

// Bytes of the sequence that b leads: 2 to 4; 1 when b leads none (ASCII, a
// continuation byte, or a byte that never occurs in UTF-8).
constexpr int utf8_lead_length(unsigned char b) {
    return b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : 1;
}

// b may follow the n bytes at seq (a lead byte and n - 1 continuation bytes).
// The second byte's range is narrower after E0, ED, F0 and F4: they would
// otherwise give overlong forms, surrogates or code points past U+10FFFF.
constexpr bool utf8_continues(const unsigned char* seq, int n, unsigned char b) {
    if (n == 1) {
        switch (seq[0]) {
        case 0xe0:
            return b >= 0xa0 && b <= 0xbf;
        case 0xed:
            return b >= 0x80 && b <= 0x9f;
        case 0xf0:
            return b >= 0x90 && b <= 0xbf;
        case 0xf4:
            return b >= 0x80 && b <= 0x8f;
        default:
            break;
        }
    }
    return b >= 0x80 && b <= 0xbf;
}

// Bytes of the character at s, of the n bytes there (n >= 1): the length of a
// whole well-formed sequence, else 1.
constexpr int utf8_length(const unsigned char* s, int n) {
    const int len = utf8_lead_length(s[0]);
    if (len > n)
        return 1;
    for (int i = 1; i < len; ++i)
        if (!utf8_continues(s, i, s[i]))
            return 1;
    return len;
}

// The code point of the well-formed sequence of len bytes at s.
constexpr uint32_t utf8_decode(const unsigned char* s, int len) {
    if (len == 1)
        return s[0];
    uint32_t cp = s[0] & (0x7fu >> len);
    for (int i = 1; i < len; ++i)
        cp = cp << 6 | (s[i] & 0x3fu);
    return cp;
}

} // namespace rt_posix
