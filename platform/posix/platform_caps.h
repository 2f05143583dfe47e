// What this runtime layer can do, as constants, so that code for what another
// platform's layer lacks is left out of that one (rt.h has them): POSIX.
#pragma once

namespace rt {
// fstamp can tell whether a file has changed.
constexpr bool file_stamps = true;
// Memory and fast library calls to spend on speed: an index to the
// environment's names; the read that would only find a file's end not made.
constexpr bool roomy = true;
// The library's scans are wide loads: on a short text just written they wait
// for its bytes to be stored, longer than a loop takes (rt::line_len).
constexpr bool scan_by_loop = true;
// A terminal shows the control characters of a name as glyphs (fputs_name).
constexpr bool name_glyphs = true;
// The file commands' names: a path (PATH_MAX), and an entry of a directory
// (NAME_MAX and its end).
constexpr int path_size = 4096;
constexpr int entry_size = 256;

// The lengths of the interpreter's texts, in characters (the arrays hold one
// more, for the terminator): a Linux shell's, not DOS's.
constexpr int line_chars = 4095;  // a line as read, as expanded, and /C's
constexpr int edit_chars = 4095;  // what the console editor holds of a line
constexpr int value_chars = 4095; // a value that a % reference inserts
constexpr int word_chars = 4095;  // a word taken off the front of a text
} // namespace rt
