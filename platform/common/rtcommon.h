// The portable half of the runtime layer, shared by every platform. It makes no
// system calls of its own: streams read through the raw file calls below, which
// each platform supplies, and everything else works on memory from rt::malloc.
//
// Implemented here (see rt.h for their contracts): std_in, std_out, std_err,
// fopen, fclose, fgets, feof, ftell, fseek; getenv, putenv, env_entry;
// fnsplit, fnmerge. A platform adds the output functions (printf, fprintf,
// fputs, fflush, perror) on top of format_v, and everything else of rt.h.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include "rt.h"

namespace rt_common {

// ---- Raw files: supplied by each platform ------------------------------------
// Bytes as stored, no translation. The handles of standard input, output and
// error are 0, 1 and 2.
//
// Opens an existing file for reading; a handle >= 0, or -1 with the platform's
// error set. A directory must fail.
int sys_open(const char* name);
// Up to n bytes into buf: the count read, 0 at end of file, -1 on an error.
int sys_read(int handle, char* buf, int n);
// Moves to a byte offset from the start; 0, or -1 on an error.
int sys_seek(int handle, long offset);
int sys_close(int handle);

// ---- Streams -------------------------------------------------------------------
// Bytes a script stream reads from its file at a time.
constexpr int stream_buf_size = 256;
constexpr int std_in_handle = 0;
constexpr int std_out_handle = 1;
constexpr int std_err_handle = 2;

// The raw handle behind a stream (std_out() gives std_out_handle, and so on).
int stream_handle(rt::Stream* s);

// ---- Formatted output ------------------------------------------------------------
// Receives the formatted text in pieces, in order.
using write_fn = void (*)(void* ctx, const char* p, size_t n);
// %s %c %d %u %x %ld %lu %lx %%, each with an optional '-' (left-justify) and
// width. Any other conversion is written as it stands and takes no argument.
// Returns the number of characters produced.
int format_v(write_fn out, void* ctx, const char* fmt, va_list ap);

// ---- Environment -----------------------------------------------------------------
// The entries in order, closed by a null pointer; what a started program gets.
// Valid until the next putenv.
char* const* env_vector();

} // namespace rt_common
