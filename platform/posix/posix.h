// Internal interface between the files of the POSIX runtime layer.
#pragma once

#include <stddef.h>

namespace rt_posix {

// console.cpp -------------------------------------------------------------------
// Called once at start, before anything is written.
void console_init();
// Every byte bound for standard output passes through here, so the console
// knows where the cursor is.
void console_write(const char* p, size_t n);
bool stdout_is_terminal();
// Puts the terminal back as it was found; safe to call often and from a signal handler.
void console_restore();

// io.cpp ----------------------------------------------------------------------
// Flushes standard output (used before key reads, program starts and at exit).
void flush_stdout();

// entry.cpp --------------------------------------------------------------------
// Ends the interpreter at once: flushes output, restores the terminal.
[[noreturn]] void terminate(int status);

} // namespace rt_posix
