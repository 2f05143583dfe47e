#include "keydecode.h"

#include "rt.h"
#include "utf8.h"

namespace rt_posix {

namespace {

namespace scan = rt::scan;

enum : unsigned char { ground, escape, csi, linux_fkey, utf8_char };

constexpr unsigned char key_escape = 27, key_backspace = 8;

// The number of "ESC [ n ~": Home, Insert, Delete, End, PgUp, PgDn, rxvt's Home
// and End, then the function keys with the gaps xterm leaves at 16 and 22.
unsigned char tilde_key(int n) {
    switch (n) {
    case 1:
    case 7:
        return scan::home;
    case 2:
        return scan::ins;
    case 3:
        return scan::del;
    case 4:
    case 8:
        return scan::end;
    case 5:
        return scan::pgup;
    case 6:
        return scan::pgdn;
    case 23:
        return scan::f11;
    case 24:
        return scan::f12;
    default:
        break;
    }
    if (n >= 11 && n <= 15)
        return static_cast<unsigned char>(scan::f1 + n - 11);
    if (n >= 17 && n <= 21)
        return static_cast<unsigned char>(scan::f1 + 5 + n - 17);
    return 0;
}

// The final byte of "ESC [ ... X" or "ESC O ... X" with no parameter or a first
// parameter of 1 (the form that carries modifiers, as in ESC [ 1 ; 5 C).
unsigned char letter_key(unsigned char final) {
    switch (final) {
    case 'A':
        return scan::up;
    case 'B':
        return scan::down;
    case 'C':
        return scan::right;
    case 'D':
        return scan::left;
    case 'H':
        return scan::home;
    case 'F':
        return scan::end;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return static_cast<unsigned char>(scan::f1 + final - 'P');
    default:
        return 0;
    }
}

unsigned char final_key(const KeyDecoder& d, unsigned char final) {
    if (d.odd)
        return 0;
    if ((final == '~' || final == '^') && !d.ss3)
        return tilde_key(d.number);
    if (d.number <= 1)
        return letter_key(final);
    return 0;
}

int extended(unsigned char code, unsigned char out[2]) {
    if (!code)
        return 0;
    out[0] = 0;
    out[1] = code;
    return 2;
}

// A terminal sends NUL for Ctrl-@ (Ctrl-Space), which a DOS keyboard gives as
// the extended key 0 3; passed on alone, it would turn the next key into a
// scan code.
int plain(unsigned char byte, unsigned char out[2]) {
    if (byte == 0)
        return extended(3, out);
    out[0] = byte == 127 ? key_backspace : byte;
    return 1;
}

void start(KeyDecoder& d, unsigned char state) {
    const bool utf8 = d.utf8;
    d = KeyDecoder{};
    d.utf8 = utf8;
    d.state = state;
}

bool leads_char(const KeyDecoder& d, unsigned char byte) {
    return d.utf8 && utf8_lead_length(byte) > 1;
}

void begin_char(KeyDecoder& d, unsigned char lead) {
    start(d, utf8_char);
    d.seq[0] = lead;
    d.have = 1;
}

// The bytes of an unfinished character, each a key of its own (none is 0 or
// 127, which plain would change).
int give_back(KeyDecoder& d, unsigned char out[]) {
    const int n = d.have;
    for (int i = 0; i < n; ++i)
        out[i] = d.seq[i];
    start(d, ground);
    return n;
}

} // namespace

bool key_escape_pending(const KeyDecoder& d) {
    return d.state == escape;
}
bool key_waiting(const KeyDecoder& d) {
    return d.state == escape || d.state == utf8_char;
}
bool key_in_sequence(const KeyDecoder& d) {
    return d.state != ground && d.state != utf8_char;
}

int key_timeout(KeyDecoder& d, unsigned char out[key_codes_max]) {
    if (d.state == utf8_char)
        return give_back(d, out);
    if (d.state != escape)
        return 0;
    start(d, ground);
    out[0] = key_escape;
    return 1;
}

int key_feed(KeyDecoder& d, unsigned char byte, unsigned char out[key_codes_max]) {
    switch (d.state) {
    case ground:
        if (byte == key_escape) {
            start(d, escape);
            return 0;
        }
        if (leads_char(d, byte)) {
            begin_char(d, byte);
            return 0;
        }
        return plain(byte, out);

    case escape:
        if (byte == '[' || byte == 'O') {
            start(d, csi);
            d.ss3 = byte == 'O';
            return 0;
        }
        if (byte == key_escape) { // the first ESC was a key of its own
            out[0] = key_escape;
            return 1;
        }
        if (byte < 0x20 || byte >= 0x80) { // not part of a sequence: two keys
            start(d, ground);
            out[0] = key_escape;
            return 1 + key_feed(d, byte, out + 1);
        }
        if (byte >= 0x20 && byte <= 0x2f) { // intermediate: ESC SP F and the like
            start(d, csi);
            d.odd = true;
            return 0;
        }
        start(d, ground); // a two-byte escape sequence (Alt and a key): dropped
        return 0;

    case csi:
        if (byte >= 0x30 && byte <= 0x3f) { // parameter bytes
            if (byte >= 0x3c)
                d.odd = true; // private marker (mouse reports, replies)
            else if (byte == ';' || byte == ':')
                d.second = true;
            else if (byte >= '0' && byte <= '9' && !d.second && d.number < 1000)
                d.number = d.number * 10 + (byte - '0');
            return 0;
        }
        if (byte >= 0x20 && byte <= 0x2f) {
            d.odd = true;
            return 0;
        }
        if (byte == '[' && !d.ss3 && !d.odd && !d.second && d.number == 0) {
            start(d, linux_fkey); // the Linux console's ESC [ [ A .. E
            return 0;
        }
        if (byte >= 0x40 && byte <= 0x7e) {
            const unsigned char key = final_key(d, byte);
            start(d, ground);
            return extended(key, out);
        }
        // A control or other byte cuts the sequence short: the sequence is
        // dropped and the byte read afresh.
        start(d, ground);
        return key_feed(d, byte, out);

    case linux_fkey:
        start(d, ground);
        if (byte >= 'A' && byte <= 'E')
            return extended(static_cast<unsigned char>(scan::f1 + byte - 'A'), out);
        if (byte >= 0x40 && byte <= 0x7e)
            return 0;
        return key_feed(d, byte, out);

    case utf8_char:
        if (utf8_continues(d.seq, d.have, byte)) {
            d.seq[d.have++] = byte;
            return d.have == utf8_lead_length(d.seq[0]) ? give_back(d, out) : 0;
        }
        {
            const int n = give_back(d, out);
            return n + key_feed(d, byte, out + n);
        }
    }
    start(d, ground);
    return 0;
}

} // namespace rt_posix
