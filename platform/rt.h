// The runtime layer: every service the interpreter takes from the system it runs
// on. src/ calls nothing else but the C string and memory functions of <string.h>.
// Each platform (posix/, dos/) supplies a complete implementation of this header;
// what is portable between them lives in common/.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "platform_caps.h" // the platform's own: platform/posix/, platform/dos/
#include "rtconsole.h"     // the same

namespace rt {

// ---- ASCII text ----------------------------------------------------------------
// Case changes touch A-Z and a-z only; bytes from 128 up are never changed, so
// neither the locale nor the signedness of char can make a difference. These
// are the one copy, used by the interpreter and by both platform layers.
constexpr char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}
constexpr char to_upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}
// The first n bytes of a and b are equal but for the case of A-Z.
constexpr bool equal_blind(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (to_lower(a[i]) != to_lower(b[i]))
            return false;
    return true;
}
// Two texts are equal but for the case of A-Z.
constexpr bool equal_blind(const char* a, const char* b) {
    for (; *a && to_lower(*a) == to_lower(*b); ++a, ++b) {
    }
    return to_lower(*a) == to_lower(*b);
}

// The blanks between the words of a command tail as a DOS C runtime splits
// it, and so as a started program gets its words: a space or a tab. (The
// interpreter's own words are split at spaces alone: is_blank, src/corvel.h.)
constexpr char tail_blanks[] = " \t";
constexpr bool is_tail_blank(char c) {
    for (const char* b = tail_blanks; *b; ++b)
        if (c == *b)
            return true;
    return false;
}

// ---- Scans of a line -------------------------------------------------------------
// strchr and strlen for a short text, such as a line just read or built: the
// library's where they are string instructions (DOS); elsewhere a loop, since
// a wide library scan of bytes written a moment before waits for those writes.
inline const char* line_chr(const char* s, char c) {
    if (!scan_by_loop)
        return strchr(s, c);
    for (;; ++s) {
        if (*s == c)
            return s;
        if (!*s)
            return nullptr;
    }
}
inline size_t line_len(const char* s) {
    if (!scan_by_loop)
        return strlen(s);
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// ---- The extensions a command word is tried with --------------------------------
// In the order of the search. The first program_extensions of them name
// programs (started by the system); the others name scripts.
constexpr int run_extension_count = 4;
constexpr const char* run_extensions[run_extension_count] = {".com", ".exe", ".bat", ".btm"};
constexpr int program_extensions = 2;

// ---- Streams ---------------------------------------------------------------
// Opaque stream. Standard input and output are fixed objects that are never
// closed; a context whose input is std_in() reads from the console.
struct Stream;

Stream* std_in();
Stream* std_out();
Stream* std_err();

// Text mode ("r" is the only mode used): CR LF reads as LF, a lone CR stays,
// Ctrl-Z (26) ends the file. Null when the file cannot be opened (also for a
// directory). Backslash is a directory separator; names match case-blind.
Stream* fopen(const char* name, const char* mode);
int fclose(Stream* s);
// At most size-1 characters, up to and including a line feed; null at end of
// file (or on a read error, which also sets end of file).
char* fgets(char* buf, int size, Stream* s);
// fgets, and how many bytes it read, NUL bytes included (a line that holds one
// is longer than its text): 0 where fgets gives null.
int fgets_count(char* buf, int size, Stream* s);
int feof(Stream* s);
// Positions are raw offsets: fseek(s, ftell(s), seek_set) returns exactly to
// the line after the one last read.
long ftell(Stream* s);
constexpr int seek_set = 0;
int fseek(Stream* s, long offset, int whence);
// What tells the file a stream reads from any other state of it: equal stamps
// of a stream, taken at two moments, mean the same bytes. False when the
// platform cannot tell (the console, DOS, whose file times are 2 s apart), and
// when the file changed so lately that a change to come could leave the same
// stamp.
struct FileStamp {
    unsigned long long part[7];
};
bool fstamp(Stream* s, FileStamp* stamp);

// ---- Output -----------------------------------------------------------------
// Standard output is buffered and written before every key read, before a
// program starts, before text for standard error, at exit, and when the buffer
// is full; besides, on a terminal at the end of every call whose text holds a
// "\n" (a script's lines appear as they come), on the DOS screen at the end of
// every call, and into a file or pipe at fflush. On a terminal fflush adds
// nothing: what the editor draws for one key goes out in one write, at the key
// read that follows.
// Supported conversions: %s %c %d %u %x %ld %lu %lx %%, each with an optional
// '-' (left-justified), "'" (a number's digits grouped in threes: %'lu writes
// 4,294,967,295) and width; an unsigned one's width after a '0' is filled
// with zeros (%02u writes 07). Any other is written as it stands.
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int fprintf(Stream* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// With names, each %s argument is written as fputs_name writes a name.
int vfprintf(Stream* s, const char* fmt, va_list ap, bool names = false);
// Plain text, never a format.
int fputs(const char* text, Stream* s);
// n bytes exactly as they are (no "\n" made CR LF on DOS): a file's contents.
int write_bytes(const char* p, size_t n, Stream* s);
// A name the interpreter got from the file system or the environment (a
// directory, a file, a variable's value in a message), written as fputs
// writes text; but on a terminal every control character of it (below 32,
// and 127) shows as one visible glyph, the terminal acting on none of them
// (on POSIX). Text that scripts write with echo is written with fputs.
int fputs_name(const char* name, Stream* s);
// Text of the line being edited, to standard output as fputs writes it, but
// each control byte (below 32: a tab, a bell, Ctrl-U ...) drawn as one cell
// that shows it, so that the line shows whole and every character takes the
// cell the editor counts: on a DOS screen the glyph the BIOS draws for it, on
// a terminal its DOS glyph (see console.cpp), in a file or a pipe "?".
void put_edited(const char* text);
int fflush(Stream* s);
// "<text>: <description of the last error>\n" to standard error.
void perror(const char* text);

// ---- Console ----------------------------------------------------------------
// One key code 0-255, no echo; an extended key gives 0, then its scan code.
// When the keyboard can never deliver another key (end of redirected input,
// hang-up) the interpreter ends at once, with the status corvel_status() gives.
int getch();
// The keys come from a keyboard (a terminal; on DOS the console device), not
// from a file or a pipe.
bool keys_typed();
// Cursor column and row, counted from 1, after all output so far.
int wherex();
int wherey();
void gotoxy(int x, int y);
constexpr int solid_cursor = 1;
constexpr int normal_cursor = 2;
void _setcursortype(int type);
// Width at which the console wraps (80 on a DOS screen and a virtual one).
int screen_cols();
// Clears the screen and puts the cursor top left: on a terminal by escape
// sequences, on the DOS screen through the BIOS (in the attribute at the
// cursor); into a file or pipe a form feed. The screen followed starts anew.
void clrscr();
// True when a key comes within seconds, so that getch then gives it without
// waiting; false when none came. A key from a file or a pipe (or its end)
// counts as soon as the bytes are there.
bool key_within(int seconds);

// Scan codes of the extended keys: the byte getch gives after a 0.
namespace scan {
constexpr unsigned char f1 = 59, f3 = 61, home = 71, up = 72, pgup = 73, left = 75, right = 77,
                        end = 79, down = 80, pgdn = 81, ins = 82, del = 83, f11 = 133, f12 = 134;
}

// Characters of text, and the keys and screen changes that come with them.
// The platform's header rtconsole.h defines them, inline where the answer is
// fixed, so that the editor's steps over characters cost nothing there; the
// checks below hold each platform to these forms:
//
// char_length(s, n): bytes of the character at s, of the n bytes there
//   (n >= 1): 1 to 4. A character is one byte, except where standard output is
//   a terminal whose characters are UTF-8 (POSIX in a UTF-8 locale): there a
//   well-formed UTF-8 sequence is one character. Any other byte is a character
//   of its own; always so on DOS, where a byte is a code page 437 character.
// char_cells(s, len): cells the screen gives the character of len bytes at s
//   (len as char_length gives it): 0 for a mark drawn over the character
//   before it, 2 for a wide East Asian character, 1 for any other (a byte
//   that is not a character of its own included).
// bytes_are_cells: known when the program is built, every character is one
//   byte of one cell (DOS); false where it depends on the console.
// key_continues(): after getch has given a byte of a character that the
//   keyboard sent as several, true while the next getch gives at once the
//   next byte of that same character. Never on DOS.
// screen_resizes: the console's width may change while the interpreter runs
//   (false on DOS). resize_keys(on): while on, getch may give key_resize, no
//   key of the keyboard: the width has changed since it was turned on or since
//   the last key_resize.
constexpr int key_resize = 256;

template <class A, class B> constexpr bool same_type = false;
template <class A> constexpr bool same_type<A, A> = true;
static_assert(same_type<decltype(&char_length), int (*)(const char*, int)>, "char_length");
static_assert(same_type<decltype(&char_cells), int (*)(const char*, int)>, "char_cells");
static_assert(same_type<decltype(bytes_are_cells), const bool>, "bytes_are_cells");
static_assert(same_type<decltype(&key_continues), bool (*)()>, "key_continues");
static_assert(same_type<decltype(screen_resizes), const bool>, "screen_resizes");
static_assert(same_type<decltype(&resize_keys), void (*)(bool)>, "resize_keys");

// ---- Environment ------------------------------------------------------------
// Exact name match, case included; null when not set.
const char* getenv(const char* name);
// "NAME=value": copies the text; changes an existing entry in place or appends
// a new one; "NAME=" leaves NAME defined and empty; an empty name changes
// nothing. 0 on success, -1 when memory runs out.
int putenv(const char* entry);
// The index-th entry ("NAME=value") in the environment's order; null past the end.
const char* env_entry(int index);
// NAME (matched exactly) no longer set; the entries after it move up one.
void unsetenv(const char* name);

// ---- Files and paths ----------------------------------------------------------
constexpr int max_path = 256; // every part array given to fnsplit holds this much
constexpr int exec_ok = 8;
// 0 when path names a directory or a file that may be run, else -1.
int access(const char* path, int mode);
// The program search's look into one directory. name (size bytes) holds a
// stem; of the names stem + exts[i] (i from 0 to count - 1), each as
// access(name, exec_ok) tests it, and then, with then_native, of the stem
// itself as is_native_program tests it, the first that passes: its index
// (count for the stem), and name holds it; or -1, and name holds the stem. A
// name that does not fit is not there. The names are all in one directory, and
// are all tested against it as it is at one moment.
int find_runnable(char* name, int size, const char* const exts[], int count, bool then_native);
// path names a program of the system's own kind, whatever its name: on POSIX
// a regular file with an execute permission bit that starts with the ELF
// magic bytes or with "#!", or that may be run but not read. Never on DOS,
// where only the name tells.
bool is_native_program(const char* path);
// The bits of a split's result: the sum of those that hold.
constexpr int split_drive = 16;    // the name has a drive part
constexpr int split_directory = 8; // ... a directory part
constexpr int split_filename = 4;  // ... a name part (SplitRule::search: always)
constexpr int split_extension = 2; // ... an extension
// The rules of the one splitter of file names.
enum class SplitRule : unsigned char {
    // The system's: both '\\' and '/' separate, and only a letter and a colon
    // is a drive; dots at the very start of the final component belong to its
    // name (".com" is a name), which counts when it is not empty.
    runtime,
    // The program search's (cv_fnsplit): the last '\\' wins over any '/'
    // wherever each stands, and all before the first colon is the drive; the
    // name is what follows the last separator of the whole text (by the same
    // rule), and counts always.
    search,
};
// A part of a name: n characters at at, where it stands in the name.
struct NamePart {
    const char* at;
    size_t n;
};
// Drive ("c:"), directory (with its closing separator), name and extension
// (with its dot) of the final component; a part that is not there is empty.
struct NameParts {
    NamePart drive, dir, name, ext;
    int bits;
};
NameParts split_name(const char* path, SplitRule rule);
// split_name by the runtime's rule, the parts copied into arrays of max_path
// bytes and cut to fit them; a null part is not wanted.
int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);
// Join the parts into path (size bytes): a separator is added after a directory
// without one, a dot before an extension without one. -1, and path empty, when
// the result does not fit.
int fnmerge(char* path, int size, const char* drive, const char* dir, const char* name,
            const char* ext);
// The working directory into buf; null when it cannot be read or does not fit.
char* getcwd(char* buf, int size);
// Makes path the working directory: 0, or -1 (nothing changed) when it names
// no directory. Names as for fopen. On DOS a drive in path changes that
// drive's directory and leaves the current drive as it is.
int chdir(const char* path);
// The directory of drive letter (either case) in the form getcwd gives;
// null when there is no such drive (always on POSIX, which has none) or when
// it does not fit.
char* getdcwd(char letter, char* buf, int size);
// Makes drive letter (either case) the current drive: 0, or -1 when there is
// no such drive (always on POSIX).
int set_drive(char letter);
// True when name names an existing file or directory. Its last component may
// hold the wildcards * and ?; then a match other than "." and ".." counts.
// POSIX: by match_name with MatchRule::any_names; DOS: as find first has it.
bool exist(const char* name);
// The files (not directories) of the directory that the directory part of
// pattern names (the current one for none) whose names its last component
// matches, each given to take as the system spells it, in the directory's
// order, until take returns false. POSIX: by match_name with
// MatchRule::dots_hidden (a name that begins with a dot only for a pattern
// that does), of the entries that resolve; DOS: as find first matches, hidden
// and system files left out. False when the directory could not be read for
// a refusal (lookup_refused).
bool each_file(const char* pattern, bool (*take)(void* ctx, const char* name), void* ctx);
// Separator of the entries of PATH.
char path_list_separator();
// A look at files (access, find_runnable, is_native_program, exist, chdir)
// that the system refused what it needed, a file descriptor or memory, may
// have answered wrong: a name it found missing may be there. True when such
// a refusal came since the last call; then, when name is given, one line on
// standard error names it and the cause ("NAME: Too many open files"). A
// null name only forgets. Never on DOS, whose looks need neither.
bool lookup_refused(const char* name);

// ---- Name patterns -------------------------------------------------------------
// The rules a name is matched to a pattern by.
enum class MatchRule : unsigned char {
    // "*" matches any run of characters, "?" any one; a name that begins with
    // a dot matches like any other.
    any_names,
    // The same, but a wildcard matches a name that begins with a dot only
    // where the pattern begins with a dot too (a POSIX shell's rule).
    dots_hidden,
    // No wildcards: the name as the pattern spells it, but for case.
    spelling,
};
// name matches the n characters of pattern, one component of a name (no
// separator in it), by rule and without regard to the case of A-Z. A * or ?
// is an ordinary character where literal (null: nowhere) is set for it, as for
// a quoted one. "." and ".." match only a pattern without wildcards.
bool match_name(const char* pattern, size_t n, const char* name, MatchRule rule,
                const bool* literal = nullptr);

// ---- Files, for the file commands (dir, type, copy, del, ren, md, rd) ----------
// In files.cpp on both platforms. Names as for fopen: '\\' and '/' separate,
// and on POSIX a name that does not exist as written is matched case-blind.
// Failures give -1 (or false, or null) and leave file_error() set. The
// commands build names in arrays of path_size bytes, and an entry's name
// holds entry_size (both from platform_caps.h).

// DOS's attribute bits. POSIX has no such bits; there a name that begins with
// a dot (other than "." and "..") is hidden, a file or directory that the
// process may not write by its permission bits (also when it runs as root)
// is read-only, and nothing is system or archive. attr_link only POSIX sets:
// a symbolic link, whose target gives the other bits.
constexpr unsigned attr_read_only = 0x01;
constexpr unsigned attr_hidden = 0x02;
constexpr unsigned attr_system = 0x04;
constexpr unsigned attr_directory = 0x10;
constexpr unsigned attr_archive = 0x20;
constexpr unsigned attr_link = 0x80;

// Why the last file operation failed, as the commands tell it.
constexpr int file_failed = 0;    // any other reason
constexpr int file_denied = 1;    // read-only, no permission
constexpr int file_disk_full = 2; // no room left (or the fault build's full disk)
int file_error();

// The pattern that names every entry of a directory: "*.*" on DOS, "*" on
// POSIX (where "*.*" asks for a dot).
extern const char all_files[];

// An entry of a directory, as a search gives it.
struct FileInfo {
    unsigned long size; // bytes (DOS: up to 4 GiB - 1); 0 for a directory
    // The time of last change, local, as DOS keeps it: the date in the upper
    // half ((year - 1980) << 9 | month << 5 | day), the time in the lower
    // (hour << 11 | minute << 5 | second / 2); a later time is a larger number.
    // POSIX clamps what lies outside 1980 to 2107.
    uint32_t stamp;
    unsigned char attr;
    char name[entry_size]; // as the system spells it (DOS: upper case, 8.3)
};
// The entries of the directory named by the directory part of pattern ("" is
// the current one) whose names its last component matches (POSIX: as the
// argument globbing matches, but a dot file is matched by any pattern;
// DOS: as find first matches), in the directory's order. Hidden and system
// files and directories only when attr holds their bits (find first's rule);
// "." and ".." where the system lists them. One search at a time: find_first
// ends the one before. False when there is none (or no more: the search has
// then ended); find_end ends one early.
bool find_first(const char* pattern, unsigned attr, FileInfo* info);
bool find_next(FileInfo* info);
void find_end();
// The attribute bits of the file or directory name, or -1 when it does not
// exist.
int attributes(const char* name);
// The absolute name of an existing file or directory, in the form getcwd
// gives ("c:/dir/name" on DOS, symbolic links followed on POSIX), into buf
// (which may be name); null when it cannot be had or does not fit.
char* full_name(const char* name, char* buf, int size);
// a and b name the same existing file, in whatever spelling (case, ".\",
// a symbolic or hard link).
bool same_file(const char* a, const char* b);

// Handles of files opened here. open_source reads an existing file (never a
// directory); create_file makes a new one for writing (-1 when name exists);
// create_temp makes a new file of a name of its own in directory dir (the
// directory part of a name: empty or ending in a separator), for writing,
// and puts its whole name into name (size bytes).
int open_source(const char* name);
int create_file(const char* name);
int create_temp(const char* dir, char* name, int size);
// Up to n bytes: the count read, 0 at the end, -1 on an error.
int read_file(int handle, void* buf, unsigned n);
// The next bytes of from written to to, a block of the platform's choosing
// (POSIX: the kernel copies, where it can): the count, 0 at the end of from,
// -1 on an error. With text, from ends at its first Ctrl-Z (26).
long copy_data(int from, int to, bool text);
// From's permission bits (POSIX) to to, and with time its time of last change.
int copy_stamp(int from, int to, bool time);
int close_file(int handle);
// Deletes a file (never a directory); a read-only one fails (file_denied),
// and so, on POSIX, does one in a directory that is read-only.
int delete_file(const char* name);
// Renames from to to, in the same directory or elsewhere on the drive. With
// replace, a file to is replaced by from (POSIX: at once; DOS: deleted first);
// without, an existing to fails.
int rename_file(const char* from, const char* to, bool replace);
int make_dir(const char* name);
int remove_dir(const char* name); // an empty directory
// The bytes free on the drive or file system of name, a full name (as
// full_name gives it).
unsigned long free_space(const char* name);
// The volume label of the drive of name (a full name) into label (size
// bytes), empty when it has none; false on a system without drives (POSIX).
bool volume_label(const char* name, char* label, int size);
// The rows of the screen that standard output shows, or 0 when it is no
// screen (a file, a pipe).
int console_rows();

// ---- Processes ---------------------------------------------------------------
constexpr int p_wait = 1;
// argv: the program's full name, the parameter text (or nothing), null. Waits
// and returns the exit status, or -1 with the error set when it cannot start.
// The text reaches the program as DOS hands a command tail to a program; on
// POSIX it is first split into words as a DOS C runtime splits one, with
// wildcard words expanded (platform/posix/args.cpp), and the program gets the
// words, after the full name, as its arguments.
int spawnv(int mode, const char* path, const char* const argv[]);

// ---- Redirection ---------------------------------------------------------------
// Standard input, output and error (the handles 0, 1 and 2) can be moved
// elsewhere for a while: a redirection keeps the handle's earlier self in a
// saved handle of its own until it is undone. (POSIX: no started program gets
// the saved one; DOS: a program gets it as it gets every handle.) What was
// written to standard output before a move goes where it went before, and the
// console follows the move: a file gets exactly the bytes written to it. NUL
// and CON, in any case and with or without a colon or an extension ("nul:",
// "NUL.TXT"), are the devices: NUL takes what is written and reads as empty
// (on DOS as DOS's NUL reads: DOSBox's gives zeros); CON is the console
// (POSIX: standard input, or output, as the interpreter found them at start;
// DOS: DOS's CON). At the end of a moved standard input a key read gives
// Ctrl-Z (26) instead of ending the interpreter.
constexpr int open_read = 0;   // an existing file
constexpr int open_write = 1;  // emptied first; made when missing
constexpr int open_append = 2; // written at its end; made when missing
constexpr int not_found = -2;  // redirect: there is no file of that name to read
// handle reads or writes the file name from now on (how: open_read ...): the
// saved handle (>= 0) for unredirect; -1 (nothing changed, nothing made, the
// error set for perror) or not_found when it cannot. *created: the call made
// the file.
int redirect(int handle, const char* name, int how, bool* created);
// handle goes where the handle to goes now (2>&1): the saved handle, or -1.
int redirect_to(int handle, int to);
// handle as it was before the redirection that gave saved; then the file
// remove, when it is not null, is deleted (one that a failed line made).
void unredirect(int handle, int saved, const char* remove);

// ---- Pipelines ------------------------------------------------------------------
// The stages of a pipeline, in order, each one's standard output the next
// one's standard input. POSIX: all at once, each in a child process of its own
// (a copy of the interpreter) through pipes, waited for together; Ctrl-C meanwhile
// goes to the stages, and one that it ended counts as for a program
// (watch_interrupt). DOS: one after the other, each stage's output in a file
// of a unique name (function 5Ah) in the directory TEMP names, else in the
// current directory, which the next stage reads; every such file is deleted
// once read and at the end, also when a stage fails or Ctrl-C stops the rest.
struct Pipeline;
// A pipeline begun, or null (the error set) when memory runs out. script: the
// stream the caller reads its lines from (or std_in()): where a stage that
// runs elsewhere leaves it, it reads on from where it was.
Pipeline* pipeline_open(Stream* script);
// The next stage (last: the last one): 1 when the caller is to run it now,
// with standard input and output set for it; 0 when it runs elsewhere (POSIX:
// in the child made for it, where this call gave 1) and the caller goes on
// with the next one; -1 (the error set) when it cannot be set up.
int pipeline_stage(Pipeline* p, bool last);
// The stage run by the caller has ended with status. POSIX: the child ends
// with it, and this does not return. DOS: standard input and output are as
// before the stage; false when Ctrl-C came meanwhile: the rest is not to run.
bool pipeline_stage_done(Pipeline* p, int status);
// Every stage waited for, what is left given back, p freed: the pipeline's
// status, the last stage's when it ran elsewhere (128 plus the signal for one
// that a signal ended), else status.
int pipeline_close(Pipeline* p, int status);

// ---- Interrupts ------------------------------------------------------------------
// Ctrl-C (POSIX: SIGINT; DOS: Ctrl-C or Ctrl-Break) while scripts run. While
// watching is on, an interrupt does not end the interpreter but is noted, and
// so is a program that Ctrl-C ended (POSIX: it died of SIGINT; DOS: function
// 4Dh says so). Turning it on forgets an earlier one. While it is off, SIGINT
// ends the interpreter as the other fatal signals do. At a key read Ctrl-C is
// always the key 3.
void watch_interrupt(bool on);
// True, once, when an interrupt has been noted since the last call. DOS looks
// for a Ctrl-C or Ctrl-Break key waiting in the keyboard buffer here; one
// found is taken out with the keys typed before it.
bool interrupted();

// ---- Heap --------------------------------------------------------------------
void* malloc(size_t size);
void free(void* p);

} // namespace rt

// The interpreter's entry, called by the platform with the argument vector it
// built (argv[0] is the program's own path). Returns the exit status.
int corvel_main(int argc, char** argv);
// The status the interpreter would end with now: the platform ends with it
// when it has to end the interpreter itself (see getch).
int corvel_status();
