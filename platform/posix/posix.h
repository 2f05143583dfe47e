// Internal interface between the files of the POSIX runtime layer.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace rt_posix {

// console.cpp -------------------------------------------------------------------
// Called once at start, before anything is written. (The console also supplies
// rt_common::console_put and rt_common::stdout_mode.)
void console_init();
// Puts the terminal back as it was found: not raw, its own cursor shape, and
// while a program runs the settings found at start (nothing else will put
// them back when it ends). Safe to call often and from a signal handler.
void console_restore();
// Stopped (SIGTSTP, from its handler): the terminal as it is to be while the
// interpreter is stopped, and, after, as it was before.
void console_stop();
void console_continue();
// After a program: the terminal settings the interpreter started with, when it
// started on a terminal, whatever the program left (raw, no echo) as it ended.
void terminal_reset();
// A started program runs (on) or has ended (off): a fatal signal meanwhile
// puts back the settings found at start.
void program_running(bool on);
// A program died of SIGINT: an interrupt, when scripts run (rt::watch_interrupt).
void note_interrupt();
// A SIGINT has come while scripts ran, or a program died of one, since the
// last call: the child of a pipeline's stage forgets its parent's at its
// start, and at its end passes one on by dying of SIGINT itself.
bool sigint_since();

// signals.cpp -------------------------------------------------------------------
// What the handlers note for the console, which reads and clears it.
struct SignalNotes {
    volatile sig_atomic_t watching;       // scripts run: SIGINT is noted, not fatal
    volatile sig_atomic_t interrupt_seen; // SIGINT noted, not yet asked for
    volatile sig_atomic_t sigint_seen;    // noted, or a program died of it (sigint_since)
    volatile sig_atomic_t resized;        // SIGWINCH: the size is to be asked again
    // A program's start is being made ready (its name found, its words
    // expanded), which can take long: SIGINT meanwhile is noted in
    // start_interrupted, not fatal, and the program is not started.
    volatile sig_atomic_t starting;
    volatile sig_atomic_t start_interrupted;
    volatile sig_atomic_t continues; // SIGCONT so far: the interpreter was continued
    // A program started here runs: SIGINT and SIGQUIT are its own (the
    // terminal sends them to it too), and do nothing here.
    volatile sig_atomic_t program_waited;
};
extern SignalNotes signal_notes;
// Catches the fatal signals, but those that were given to the interpreter
// ignored, and with stop SIGTSTP (unless ignored). Called by console_init.
void catch_signals(bool stop);
// Stops the interpreter as SIGTSTP does, the terminal given back as it is to
// be while stopped (console_stop) and taken again after (console_continue):
// true once it has been continued; false at once when the system discarded
// the stop, which it does where nobody could continue the interpreter (its
// process group is orphaned), and when SIGTSTP was given to the interpreter
// ignored. Async-signal-safe: SIGTSTP's handler is this.
bool stop_interpreter();
// Catches SIGWINCH; with wait_ends, a wait for a key ends when it comes.
void catch_resize(bool wait_ends);
// This process is the interpreter whose state the handlers keep: called by
// catch_signals, and in a pipeline stage after its fork. In any other process
// (the child that starts a program shares our memory until it execs) a
// handler does what the signal's default action does.
void own_process();

// io.cpp ----------------------------------------------------------------------
// "<name>: <what><more>\n" on standard error, name written as a name
// (rt::fputs_name): a report about a file or a program.
void report(const char* name, const char* what, const char* more = "");
// Writes all n bytes to fd, going on after interruptions; false (errno set)
// when it gives up on an error. Safe in a signal handler.
bool write_fd(int fd, const char* p, size_t n);

// env.cpp ---------------------------------------------------------------------
// Fills the environment table from the inherited environment, in its order.
void env_init();

// The words for error e, the same with every C library (their texts differ).
const char* error_text(int e);
// fs.cpp ----------------------------------------------------------------------
// The system's name for a DOS-style name: '\\' becomes '/', and when the name
// does not exist as written, each component that does not is matched without
// regard to case (ASCII) in its directory; the exact spelling wins, then the
// first match in byte order. What cannot be matched stays as written, so the
// system call that follows reports it. false (ENAMETOOLONG) when out is too
// small.
bool resolve_name(const char* name, char* out, size_t size);
// The case-blind lookup of one component: replaces out[start, start+n) by the
// spelling of the entry of the directory out[0, start) (the current one when
// start is 0) that matches it by rt::MatchRule::spelling, the first such entry
// in byte order; the caller has looked for the exact spelling first. false
// when none matches.
bool match_component(char* out, size_t start, size_t n);
// The system's name for a DOS-style name as it is written ('\\' made '/'),
// which names the same file as resolve_name's whenever that file exists as
// written; false (ENAMETOOLONG) when out is too small.
bool as_written(const char* name, char* out, size_t size);
// A name's last component (after its last '/' or '\\'), and what stands
// before it, its directory part as written, into dir (PATH_MAX bytes; empty
// for none). Null when the directory part does not fit.
const char* split_last(const char* name, char* dir);
// The system refused a look at files what it needed (a descriptor, memory),
// so that its answer may be wrong: the first such errno since it was last
// set to 0 (rt::lookup_refused reads and clears it), or 0.
extern int refusal;
// Notes errno in refusal when it is such a refusal.
void note_refusal();
// Which entries count: any that resolves, or of those the directories alone,
// or all but the directories.
enum class Entries : unsigned char { any, dirs, files };
// The one rule of which entries a name or a pattern counts: an entry that
// resolves (stat succeeds, as test -e decides), of the kind asked for. type
// is the entry's type as readdir gave it (DT_UNKNOWN: not known); a regular
// file or a directory needs no look.
bool entry_counts(const char* path, Entries kind, unsigned char type);
// The entries of the directory named path[0, len) (the system's name, with
// its closing '/'; "" for the current one) that the pattern pattern[0, n)
// matches, as every pattern matches: rt::match_name by
// rt::MatchRule::dots_hidden (a * or ? is literal where literal says so), of
// those that entry_counts counts. For each, path holds the directory's name
// and the entry's, of length len2, and take(ctx, path, len2) is called; it
// returns false to stop. path has room for PATH_MAX bytes, and holds the
// directory's name again when it returns. False when the directory could not
// be read for a refusal (noted); a directory that cannot be read for any
// other reason has no entries.
bool each_match(char* path, size_t len, const char* pattern, size_t n, const bool* literal,
                Entries kind, bool (*take)(void* ctx, char* path, size_t len), void* ctx);
// True when the times of st (of a file or a directory, looked at no later than
// now) are older than any change that comes after now can be stamped with:
// times with nanoseconds come from a clock that advances at least every 10 ms,
// whole seconds may be 2 s apart (FAT). A later change then shows in them.
bool settled(const struct stat& st, const timespec& now);

// heap.cpp --------------------------------------------------------------------
// For the tests only (the fault build's entry and the unit tests call it;
// nothing outside reaches it): counting from the next allocation, the n-th
// fails, and with persist every one after it as well; n = 0 fails none.
void fail_allocations(long n, bool persist);
// Allocations made since fail_allocations was last called (or since start).
long allocations();

// files.cpp -------------------------------------------------------------------
// For the tests only (the fault build's entry and the unit tests call it):
// the file commands' writes find the disk full after so many more bytes; a
// negative count takes the limit away.
void fail_writes(long bytes);

// args.cpp --------------------------------------------------------------------
// The argument vector of a program: name, then the words of text (null for
// none) split as a DOS C runtime splits a command tail, wildcard words
// expanded (args.cpp has the rules). On the heap, closed by a null pointer;
// freed with free_program_args. Null (ENOMEM) when memory runs out.
char** program_args(const char* name, const char* text);
void free_program_args(char** args);

// proc.cpp --------------------------------------------------------------------
// A program waited for has stopped, by signal sig (its wait status said so;
// every wait for a program asks for stops and calls this). Unless the
// interpreter was stopped with it (continues has changed since seen, which
// the call then updates), the interpreter stops too, so that whoever started
// it can continue it; and once it runs again the program is continued: who
// as kill takes it, a process or a negative process group. Where the
// interpreter cannot stop (nobody could continue it) the program is continued
// at once, and one line on standard error says that name was stopped (that
// it was, for a null name: a stage of a pipeline, a copy of the interpreter).
void program_stopped(pid_t who, const char* name, int sig, sig_atomic_t& seen);
// Ends the interpreter at once: flushes output, restores the terminal.
[[noreturn]] void terminate(int status);

} // namespace rt_posix
