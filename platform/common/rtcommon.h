// The portable half of the runtime layer, shared by every platform. It makes no
// system calls of its own: streams read through the raw file calls below, which
// each platform supplies, and everything else works on memory from rt::malloc.
//
// Implemented here (see rt.h for their contracts): std_in, std_out, std_err,
// fopen, fclose, fgets, feof, ftell, fseek; printf, fprintf, fputs, fputs_name, fflush;
// getenv, putenv, env_entry; split_name, fnsplit, fnmerge; match_name. A
// platform adds perror (its own error texts) and everything else of rt.h.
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
// rt::fstamp for a handle open on a file.
bool sys_stamp(int handle, rt::FileStamp* stamp);
// All n bytes to the handle, going on after a partial write; what cannot be
// written (a full disk, a closed pipe) is lost, and the result is false, with
// the platform's error set for perror.
bool sys_write(int handle, const char* p, size_t n);

// ---- The program search's candidates ------------------------------------------
// What rt::find_runnable finds, tried name by name; the platform's own look
// at the directory goes round it.
inline int first_runnable(char* name, int size, const char* const exts[], int count,
                          bool then_native) {
    const size_t n = strlen(name);
    for (int i = 0; i < count; ++i) {
        const size_t e = strlen(exts[i]);
        if (n + e >= size_t(size))
            continue;
        memcpy(name + n, exts[i], e + 1);
        if (rt::access(name, rt::exec_ok) == 0)
            return i;
    }
    name[n] = 0;
    return then_native && rt::is_native_program(name) ? count : -1;
}

// ---- Streams -------------------------------------------------------------------
// A stream reads its file as if in blocks of stream_block bytes: what it holds
// of the file after a program has run (which may have changed the file) is at
// most the rest of the block it is in. Where memory allows, a script stream
// reads stream_buf_size bytes at a time, for fewer system calls, and keeps only
// that rest once a program has run; standard input, which started programs
// read too, is always read a block at a time.
constexpr int stream_block = 256;
constexpr int stream_buf_size = rt::roomy ? 4096 : stream_block;
// Called once a program has run.
void note_program_run();
constexpr int std_in_handle = 0;
constexpr int std_out_handle = 1;
constexpr int std_err_handle = 2;

// ---- Formatted output ------------------------------------------------------------
// Receives the formatted text in pieces, in order.
using write_fn = void (*)(void* ctx, const char* p, size_t n);
// %s %c %d %u %x %ld %lu %lx %%, each with optional flags '-' (left-justify)
// and "'" (a number's digits in groups of three, with commas: 4,294,967,295),
// and a width (after a '0', an unsigned number's is filled with zeros). Any
// other conversion is written as it stands and takes no argument. Returns the
// number of characters produced.
int format_v(write_fn out, void* ctx, const char* fmt, va_list ap);
// The text being written is a name (rt::fputs_name): on a terminal its
// control characters show as glyphs. With name_args, format_v writes each %s
// argument so (rt::vfprintf with names).
extern bool writing_name;
extern bool name_args;
// The digits of v in the given base (lower-case letters past 9), written so
// that they end just before end, with group in threes parted by commas;
// returns the first digit. 11 bytes hold any 32-bit value in base 10, 21 any
// 64-bit one, 27 with commas.
char* put_digits(char* end, unsigned long v, unsigned base, bool group = false);

// ---- Standard output and error: the platform's part --------------------------------
// Text gathered before it is written.
struct OutBuf {
    char* buf;
    size_t size;
    size_t len;
};
// printf and the rest hand the text for standard output, in order, to the
// platform's console_put. Its console follows every byte there, so that the
// cursor position is known without writing anything, and appends the bytes,
// with any of its own (cursor moves, a glyph for a control byte), through
// stdout_append to std_out_buf, which the platform supplies over an array of
// its own. The buffer is written to std_out_handle when it is full, at
// flush_stdout, and as stdout_mode() says. Standard error is unbuffered: each
// call's text goes to sys_write(std_err_handle, ...) before the call returns,
// after standard output has been flushed, so that the two keep their order
// when they go to the same place. With crlf_line_ends, every "\n" goes out as
// CR LF (DOS text), to both.
extern OutBuf std_out_buf;
extern const bool crlf_line_ends;
// Set while rt::put_edited writes: the console draws each control byte as a
// cell that shows it (the virtual screen writes "?" for it to a file or pipe).
extern bool edited_text;
void console_put(const char* p, size_t n);
// Appends to std_out_buf, writing it out whenever it is full (a write_fn; ctx
// is not used).
void stdout_append(void* ctx, const char* p, size_t n);

// What a terminal is shown in place of byte c of a name (rt::fputs_name)
// written to standard output, or with to_error to standard error: one glyph,
// or null for c itself (it is no control character, or that output is no
// terminal).
const char* name_glyph(unsigned char c, bool to_error);

// When standard output is written, besides a full buffer and flush_stdout().
enum class OutMode : unsigned char {
    // At fflush: a file or pipe.
    held,
    // At the end of every call: a screen whose cursor the system moves as the
    // text is written, and reads back (the DOS screen's BIOS cursor).
    each_call,
    // At the end of a call whose text holds a line end, and not at fflush: a
    // terminal. A script's lines appear as they come, and what the editor draws
    // for one key (never a line end) goes out in one write at the key read that
    // always follows its flush.
    each_line,
};
OutMode stdout_mode();

// Writes what standard output holds: before key reads, program starts, text
// for standard error, and at the end.
void flush_stdout();
// The first time standard output cannot be written, standard error says so,
// once. At the end, the status to exit with: after the last flush, status, or
// 1 for a 0 when some output was lost.
int exit_status(int status);

// ---- Redirection: the platform's console ---------------------------------------------
// Standard input (handle 0) or output (1) has just been moved (rt::redirect,
// a pipeline's stage) or put back; original: it is again what the interpreter
// found at start. The console looks again at what the handle is: keys from
// the keyboard or from a file; a screen, or a file that gets exactly what is
// written (its own screen followed meanwhile, the console's kept).
void console_moved(int handle, bool original);
// A redirection of handle (0 to 2) made (by 1) or undone (by -1): the
// redirections of it in effect now, each platform's to keep; the console is
// told of a move of standard input or output.
int handle_moved(int handle, int by);
// The DOS device that name names, in capitals ("NUL", "CON", "PRN", "AUX",
// "COM1" to "COM4", "LPT1" to "LPT3"), case-blind, with or without a colon or
// an extension ("nul:", "Con.txt"); else null. A device is in every directory,
// as DOS finds it.
const char* device_name(const char* name);

// ---- Keys from a file or a pipe ----------------------------------------------------
// Lines of a DOS text file end in CR LF: the LF right after a CR is dropped, so
// that the pair is one Enter (a lone CR or LF is one Enter as well). The byte
// after a lead-in 0 is a scan code, never that CR.
struct RedirectedKeys {
    bool after_cr = false;  // the last key was a CR
    bool scan_next = false; // the last byte was the lead-in 0 of an extended key
};
// False for the byte to drop.
inline bool keep_redirected_key(RedirectedKeys& k, unsigned char c) {
    if (k.scan_next) {
        k.scan_next = false;
        k.after_cr = false;
        return true;
    }
    const bool drop = c == '\n' && k.after_cr;
    k.after_cr = c == '\r';
    k.scan_next = c == 0;
    return !drop;
}

// ---- Environment -----------------------------------------------------------------
// The entries in order, closed by a null pointer; what a started program gets.
// Valid until the next putenv.
char* const* env_vector();
// Appends "NAME=value" as putenv would a new name: the start-up's import of
// an inherited environment. Of a name given twice the first is kept and a
// later one dropped, so that a started program gets what set shows. 0, or
// -1 when memory runs out or the entry is no variable.
int env_append(const char* entry);
// Every entry removed and its memory freed: the empty environment of a fresh
// process, for a harness that runs many interpreters in one.
void env_clear();

} // namespace rt_common
