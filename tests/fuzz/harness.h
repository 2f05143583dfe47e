// What the fuzz targets share: the interpreter run in process, many times, with
// nothing executed and nothing left behind.
//
// The link (tests/fuzz/CMakeLists.txt) wraps a few functions of the runtime
// layer (ld --wrap), so the real modules run unchanged:
//   rt::spawnv               a stub: counts the start, runs nothing, status 0;
//   rt_posix::terminate      (end of key input) back to the harness by longjmp;
//   rt::malloc, rt::free     every live block known, for the leak checks;
//   sys_open, sys_close      every handle a stream opens known, for the same;
//   sys_read, sys_seek,      counted, with sys_open: a script that loops for
//   access,                  ever (":a", "goto a"), or calls itself in a
//   is_native_program,       tree, or a dir /S of the whole file system, is
//   find_first, find_next    cut off after a fixed number;
//   rt::open_source          noted: a file read for its bytes (type, copy);
//   sys_write                standard output and error kept in memory;
//   rt::getch                the real one, then the target's check (on_key);
//   isatty                   standard output may pass for a terminal;
//   rt::redirect,            stubs that move nothing but keep count: each
//   redirect_to, unredirect  redirection must be undone once, on its handle;
//                            a name starting with '!' cannot be made, one
//                            with '?' is no file to read, one with '+' is
//                            made new (and may be given back to delete);
//   rt::pipeline_...         stubs that run every stage in turn, here, as on
//                            DOS; each pipeline opened must be closed;
//   exit_func, choice_func   the real ones, and the statuses they may leave
//                            noted (exit_set);
//   open, stat, chdir, ...   (the libc calls that take a name) during a run,
//                            refused outside the sandbox's directory, but to
//                            read the program directories (/usr, /bin, /sbin)
//                            and /dev/null: cd \ or del \tmp\x change nothing
//                            outside, and no run sees what another left there.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fuzz {

// A broken invariant: the text on standard error, then abort(), which
// libFuzzer reports as a crash with the input that caused it.
[[noreturn]] void fail(const char* what, const std::string& detail = "");
inline void check(bool ok, const char* what) {
    if (!ok)
        fail(what);
}
// detail is a text, or a function that makes it only when it is wanted.
template <class F> inline void check(bool ok, const char* what, const F& detail) {
    if (ok)
        return;
    if constexpr (std::is_invocable_v<F>)
        fail(what, detail());
    else
        fail(what, detail);
}

// The input cut at each separator byte (0x1e), into at most max parts; the
// last part takes the rest, separators included.
constexpr char separator = '\x1e';
std::vector<std::string_view> split(const uint8_t* data, size_t size, size_t max);

// The directory every target works in: made once, the working directory at
// the start of every run. Its name is absolute.
const std::string& sandbox();
// Files of a run, in the sandbox: name is relative, "/" separated; its
// directories are made. Names that would leave the sandbox ("..", absolute)
// or are not plain are refused (false). guarded gives them all one fixed time
// of last change, and the next begin_run removes them.
bool put_file(std::string_view name, std::string_view content, bool executable = false);

// How a run ended.
enum class End {
    returned,   // the code under test returned
    terminated, // end of key input ended the interpreter (rt_posix::terminate)
    cut_off,    // the read budget ran out: a script that loops
};

struct Run {
    bool tty = false;       // standard output passes for a terminal
    bool utf8 = false;      // ... whose locale is UTF-8
    std::string_view keys;  // standard input
    long read_budget = 400; // file operations before a run is cut off
};

// Everything as in a fresh process: no aliases, an empty environment, empty
// history, no script nested, status 0, the console's cursor at column 1 of
// row 1 (nothing written yet), the sandbox as working directory, the files of
// the last run removed, keys on standard input.
void begin_run(const Run& run);
// Calls body; returns how it ended (longjmp from the wrapped functions, so
// nothing in body may need a destructor).
End guarded(void (*body)(void*), void* ctx);
template <class F> End guarded(F& f) {
    return guarded([](void* p) { (*static_cast<F*>(p))(); }, &f);
}
// Output written so far in this run (standard output, standard error).
const std::string& out_text();
const std::string& err_text();
// Programs the stub was asked to start in this run; each must be a file the
// runtime can run (rt::access), or the stub fails.
int programs_started();
// A file command opened a file for its bytes in this run (type shows them).
bool file_bytes_read();
// The status is one that an exit or a choice command of this run may have
// left (exit N sets one, choice the place of a key, 255, or 130 for Ctrl-C).
bool exit_set(int status);
// The status the interpreter ended with through rt_posix::terminate.
int terminate_status();
// Files opened and redirections asked for so far in this run.
long opens();
// After a run: the alias table and the environment emptied, and then, when the
// run returned or the interpreter ended of itself, no heap block, no file
// handle, no redirection and no pipeline may be left (a leak fails). After a
// longjmp from deep inside, what the abandoned frames held is released here
// instead.
void end_run(End how);

// Called after every key the real rt::getch returns (the editor target's
// checks); null for none.
extern void (*on_key)(int key);

} // namespace fuzz
