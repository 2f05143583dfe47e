// Turns the bytes a terminal sends for keys into the key codes of a DOS
// keyboard: one byte per key, or 0 and a scan code for an extended key.
// A pure state machine over the byte classes of ECMA-48 control sequences, so
// that every form can be tested without a terminal.
//
// With utf8 set (a terminal whose characters are UTF-8), the bytes of one
// well-formed character are given together, as consecutive codes of one call,
// once its last byte has come; a sequence that breaks off gives each byte it
// had as a key of its own, and the byte that broke it is read afresh, so that
// a stray lead byte never swallows the key after it.
#pragma once

namespace rt_posix {

struct KeyDecoder {
    bool utf8 = false; // set by the owner; every other field is the decoder's
    unsigned char state = 0;
    bool ss3 = false;          // ESC O rather than ESC [
    bool odd = false;          // private marker or intermediate byte: no key of ours
    bool second = false;       // a ";" has been seen: later numbers are modifiers
    int number = 0;            // the first parameter, capped
    unsigned char seq[4] = {}; // the bytes of an unfinished character
    int have = 0;              // ... how many
};

// Most key codes one byte can complete: the three bytes of a broken UTF-8
// sequence, then Ctrl-@ (0, 3); ESC followed by Ctrl-@ gives 27, 0, 3.
constexpr int key_codes_max = 5;

// Feeds one byte; writes the key codes it completes into out and returns their
// number. A sequence that is not a known key gives nothing.
int key_feed(KeyDecoder& d, unsigned char byte, unsigned char out[key_codes_max]);
// No further byte came within the short wait: a lone ESC becomes the Escape
// key (27), the bytes of an unfinished character keys of their own. Returns
// the number of codes written to out.
int key_timeout(KeyDecoder& d, unsigned char out[key_codes_max]);
// A lone ESC has been read: the next byte decides whether it is a key.
bool key_escape_pending(const KeyDecoder& d);
// A lone ESC or an unfinished character: worth a short wait for the next byte.
bool key_waiting(const KeyDecoder& d);
// In the middle of a sequence (after its ESC).
bool key_in_sequence(const KeyDecoder& d);

} // namespace rt_posix
