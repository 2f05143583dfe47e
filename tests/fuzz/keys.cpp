// The POSIX key decoder fed the bytes of a terminal. A single 0x1e byte in the
// input stands for a pause of the terminal (the decoder's timeout); two in a
// row for the byte 0x1e itself.
//
// Checked after every byte: what comes out is whole keys (an extended key's 0
// is always followed by its scan code in the same call), the Escape key comes
// only from an ESC that starts no sequence, and no byte of a sequence reaches
// the editor as a key of its own: after ESC, and inside ESC [ or ESC O, a
// printable byte never comes out, and neither does ESC.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <string>

#include "harness.h"
#include "keydecode.h"

namespace {

using rt_posix::key_codes_max;
using rt_posix::KeyDecoder;

constexpr unsigned char esc = 27;

bool printable(unsigned char c) {
    return c >= 0x20 && c <= 0x7e;
}

std::string show(const unsigned char* out, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += std::to_string(out[i]) + " ";
    return s;
}

// The codes are whole keys; plain (not a scan code) receives each key that
// is not extended.
template <class F> void each_plain_key(const unsigned char* out, int n, F plain) {
    for (int i = 0; i < n; ++i) {
        if (out[i] == 0) {
            fuzz::check(i + 1 < n, "an extended key split across calls",
                        [&] { return show(out, n); });
            fuzz::check(out[i + 1] != 0, "an extended key with scan code 0",
                        [&] { return show(out, n); });
            ++i;
        } else {
            plain(out[i]);
        }
    }
}

void feed(KeyDecoder& d, unsigned char byte, unsigned char previous) {
    const bool pending = rt_posix::key_escape_pending(d);
    const bool in_sequence = rt_posix::key_in_sequence(d);
    unsigned char out[key_codes_max + 4];
    memset(out, 0xee, sizeof out);
    const int n = rt_posix::key_feed(d, byte, out);
    const auto what = [&] { return "byte " + std::to_string(byte) + ": " + show(out, n); };
    fuzz::check(n >= 0 && n <= key_codes_max, "key count", what);
    for (int i = n; i < int(sizeof out); ++i)
        fuzz::check(out[i] == 0xee, "written past the key codes", what);

    if (!in_sequence) {
        if (byte == esc) {
            fuzz::check(n == 0 && rt_posix::key_escape_pending(d), "ESC starts a wait", what);
        } else if (byte == 0) {
            fuzz::check(n == 2 && out[0] == 0 && out[1] == 3, "NUL is the key 0 3", what);
        } else {
            const unsigned char key = byte == 127 ? 8 : byte;
            fuzz::check(n == 1 && out[0] == key, "a plain byte is its own key", what);
        }
        return;
    }
    int escapes = 0, printables = 0;
    each_plain_key(out, n, [&](unsigned char key) {
        escapes += key == esc;
        printables += printable(key);
    });
    if (pending) {
        const bool no_sequence = byte == esc || byte < 0x20 || byte >= 0x80;
        fuzz::check(escapes == (no_sequence ? 1 : 0),
                    "the Escape key, and only for an ESC that starts no sequence", what);
        fuzz::check(printables == 0, "a printable byte after ESC came out as a key", what);
        if (byte == esc)
            fuzz::check(n == 1 && rt_posix::key_escape_pending(d), "ESC ESC", what);
    } else {
        // The Linux console's ESC [ [ A .. E: after ESC [ [, a byte that cannot
        // end a sequence is a key again (ESC [ [ was complete: '[' is a final).
        const bool after_linux_intro = previous == '[' && byte < 0x40;
        fuzz::check(escapes == 0 && (printables == 0 || after_linux_intro),
                    "a byte of a sequence came out as a key", what);
    }
}

void pause(KeyDecoder& d) {
    const bool pending = rt_posix::key_escape_pending(d);
    const bool in_sequence = rt_posix::key_in_sequence(d);
    unsigned char out[key_codes_max];
    const int n = rt_posix::key_timeout(d, out);
    if (pending) {
        fuzz::check(n == 1 && out[0] == esc && !rt_posix::key_in_sequence(d),
                    "a lone ESC is the Escape key");
    } else {
        fuzz::check(n == 0 && rt_posix::key_in_sequence(d) == in_sequence,
                    "a pause outside a lone ESC changes nothing");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeyDecoder d;
    unsigned char previous = 0; // the byte fed last of the sequence, if any
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == uint8_t(fuzz::separator) &&
            !(i + 1 < size && data[i + 1] == uint8_t(fuzz::separator))) {
            if (rt_posix::key_escape_pending(d))
                previous = 0; // the ESC becomes a key: the sequence is over
            pause(d);
            continue;
        }
        if (data[i] == uint8_t(fuzz::separator))
            ++i;
        feed(d, data[i], previous);
        previous = data[i];
    }
    return 0;
}
