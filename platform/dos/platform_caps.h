// What this runtime layer can do, as constants, so that code for what it
// lacks is left out of it (rt.h has them): DOS, a program of 16-bit code in
// one 64 KiB segment.
#pragma once

namespace rt {
// fstamp never can tell: file times are 2 s apart.
constexpr bool file_stamps = false;
// No memory nor fast library calls to spend on speed: the environment is
// small and memchr a loop over bytes.
constexpr bool roomy = false;
} // namespace rt
