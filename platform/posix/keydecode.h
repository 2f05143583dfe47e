// Turns the bytes a terminal sends for keys into the key codes of a DOS
// keyboard: one byte per key, or 0 and a scan code for an extended key.
// A pure state machine over the byte classes of ECMA-48 control sequences, so
// that every form can be tested without a terminal.
#pragma once

namespace rt_posix {

struct KeyDecoder {
    unsigned char state = 0;
    bool ss3 = false;    // ESC O rather than ESC [
    bool odd = false;    // private marker or intermediate byte: no key of ours
    bool second = false; // a ";" has been seen: later numbers are modifiers
    int number = 0;      // the first parameter, capped
};

// Scan codes of the extended keys.
namespace scan {
constexpr unsigned char f1 = 59, f10 = 68, home = 71, up = 72, pgup = 73, left = 75, right = 77,
                        end = 79, down = 80, pgdn = 81, ins = 82, del = 83, f11 = 133, f12 = 134;
}

// Most key codes one byte can complete: ESC followed by Ctrl-@ gives 27, 0, 3.
constexpr int key_codes_max = 3;

// Feeds one byte; writes the key codes it completes into out and returns their
// number. A sequence that is not a known key gives nothing.
int key_feed(KeyDecoder& d, unsigned char byte, unsigned char out[key_codes_max]);
// No further byte came within the short wait: a lone ESC becomes the Escape
// key (27). Returns the number of codes written to out.
int key_timeout(KeyDecoder& d, unsigned char out[key_codes_max]);
// A lone ESC has been read: the next byte decides whether it is a key.
bool key_escape_pending(const KeyDecoder& d);
// In the middle of a sequence (after its ESC).
bool key_in_sequence(const KeyDecoder& d);

} // namespace rt_posix
