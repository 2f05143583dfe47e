// What this runtime layer can do, as constants, so that code for what it
// lacks is left out of it (rt.h has them): DOS, a program of 16-bit code in
// one 64 KiB segment.
#pragma once

namespace rt {
// fstamp never can tell: file times are 2 s apart.
constexpr bool file_stamps = false;
// No memory nor code to spend on speed: the environment is small. (The scans,
// strlen and memchr, are string instructions here too.)
constexpr bool roomy = false;
// strlen and memchr are string instructions, cheaper than any loop.
constexpr bool scan_by_loop = false;
// Names are written as they are: DOS shows no glyphs for them (fputs_name).
constexpr bool name_glyphs = false;
// The file commands' names: a path DOS takes (127 characters), and an entry
// of a directory (8.3).
constexpr int path_size = 128;
constexpr int entry_size = 13;

// The lengths of the interpreter's texts, in characters (the arrays hold one
// more, for the terminator): DOS's own.
constexpr int line_chars = 127;  // a line as read, as expanded, and /C's
constexpr int edit_chars = 119;  // what the console editor holds of a line
constexpr int value_chars = 126; // a value that a % reference inserts
constexpr int word_chars = 255;  // a word taken off the front of a text
} // namespace rt
