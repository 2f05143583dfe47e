#include "harness.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <setjmp.h>
#include <stdarg.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "corvel.h"
#include "posix.h"
#include "rtcommon.h"

// The wrapped functions: ld --wrap=SYMBOL sends every call of SYMBOL between
// object files to __wrap_SYMBOL, and __real_SYMBOL names the original. Each
// wrapper below refers to its __real_ symbol, so a renamed or retyped
// function breaks the link instead of slipping past the wrap.
#define WRAP(sym) __wrap_##sym
#define REAL(sym) __real_##sym
extern "C" {
void* REAL(_ZN2rt6mallocEm)(size_t);
void REAL(_ZN2rt4freeEPv)(void*);
int REAL(_ZN2rt6spawnvEiPKcPKS1_)(int, const char*, const char* const*);
[[noreturn]] void REAL(_ZN8rt_posix9terminateEi)(int);
int REAL(_ZN9rt_common8sys_openEPKc)(const char*);
int REAL(_ZN9rt_common9sys_closeEi)(int);
int REAL(_ZN9rt_common8sys_readEiPci)(int, char*, int);
int REAL(_ZN9rt_common8sys_seekEil)(int, long);
void REAL(_ZN9rt_common9sys_writeEiPKcm)(int, const char*, size_t);
int REAL(_ZN2rt5getchEv)();
int REAL(_ZN2rt6accessEPKci)(const char*, int);
bool REAL(_ZN2rt17is_native_programEPKc)(const char*);
bool REAL(_ZN2rt10find_firstEPKcjPNS_8FileInfoE)(const char*, unsigned, rt::FileInfo*);
bool REAL(_ZN2rt9find_nextEPNS_8FileInfoE)(rt::FileInfo*);
int REAL(_ZN2rt11open_sourceEPKc)(const char*);
void REAL(_Z9exit_funcP10BATCH_FILE)(BATCH_FILE*);
void REAL(_Z11choice_funcP10BATCH_FILE)(BATCH_FILE*);
int REAL(isatty)(int);
int REAL(open)(const char*, int, ...);
DIR* REAL(opendir)(const char*);
int REAL(stat)(const char*, struct stat*);
int REAL(lstat)(const char*, struct stat*);
int REAL(access)(const char*, int);
int REAL(chdir)(const char*);
char* REAL(realpath)(const char*, char*);
int REAL(statvfs)(const char*, struct statvfs*);
int REAL(mkdir)(const char*, mode_t);
int REAL(rmdir)(const char*);
int REAL(unlink)(const char*);
int REAL(rename)(const char*, const char*);
int REAL(mkostemp)(char*, int);
int REAL(_ZN2rt8redirectEiPKciPb)(int, const char*, int, bool*);
int REAL(_ZN2rt11redirect_toEii)(int, int);
void REAL(_ZN2rt10unredirectEiiPKc)(int, int, const char*);
rt::Pipeline* REAL(_ZN2rt13pipeline_openEPNS_6StreamE)(rt::Stream*);
int REAL(_ZN2rt14pipeline_stageEPNS_8PipelineEb)(rt::Pipeline*, bool);
bool REAL(_ZN2rt19pipeline_stage_doneEPNS_8PipelineEi)(rt::Pipeline*, int);
int REAL(_ZN2rt14pipeline_closeEPNS_8PipelineEi)(rt::Pipeline*, int);
}

namespace fuzz {

void (*on_key)(int) = nullptr;

namespace {

constexpr size_t output_cap = 1 << 20; // what a run's output keeps at most

jmp_buf* jump = nullptr; // the active guarded() call
End pending = End::returned;
std::unordered_set<void*> live_blocks;
std::unordered_set<int> open_handles;
long reads = 0, budget = 0;
bool fake_tty = false;
int started = 0;
bool bytes_read = false;               // rt::open_source was called
std::unordered_set<int> exit_statuses; // what exit commands left as the status
int ended_with = 0;                    // rt_posix::terminate's status
std::string out, err;
long opened = 0;                      // files opened, redirections asked for
std::unordered_map<int, int> moved;   // saved token -> the handle it belongs to
std::unordered_set<std::string> made; // names the redirect stub made
int next_token = 0;
int pipelines = 0;         // open now
char pipeline_token;       // what the pipeline stub hands out
std::string home;          // the working directory libFuzzer was started in
std::string fence;         // the directory made for the sandbox: a run stays in it
bool fenced = false;       // a run is on: the file system outside is shut
bool sandbox_dirty = true; // put_file has made something since it was emptied
struct stat emptied;       // the sandbox as it was just made, empty

[[noreturn]] void jump_out(End how) {
    if (!jump)
        fail("the interpreter ended outside a guarded call");
    pending = how;
    longjmp(*jump, 1);
}

// One more file operation of the budget.
void step() {
    if (++reads > budget)
        jump_out(End::cut_off);
}

void append_capped(std::string& s, const char* p, size_t n) {
    if (s.size() < output_cap)
        s.append(p, n < output_cap - s.size() ? n : output_cap - s.size());
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

// Everything in the sandbox removed (nftw with FTW_DEPTH: the entries of a
// directory before it), and the sandbox made again, empty: when put_file has
// made something, or the run itself has (the file commands), which its
// times tell.
void empty_sandbox() {
    struct stat now;
    if (!sandbox_dirty && ::stat(sandbox().c_str(), &now) == 0 &&
        now.st_mtim.tv_sec == emptied.st_mtim.tv_sec &&
        now.st_mtim.tv_nsec == emptied.st_mtim.tv_nsec &&
        now.st_ctim.tv_sec == emptied.st_ctim.tv_sec &&
        now.st_ctim.tv_nsec == emptied.st_ctim.tv_nsec)
        return;
    sandbox_dirty = false;
    ::nftw(sandbox().c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (::mkdir(sandbox().c_str(), 0700) != 0 || ::stat(sandbox().c_str(), &emptied) != 0)
        fail("cannot make the sandbox again", sandbox());
}

// Every entry put_file made gets one time of last change, the same in every
// run: what dir shows and sorts by date (whose stamps are 2 s apart) does not
// hang on when a run began.
int settle_entry(const char* path, const struct stat*, int, struct FTW*) {
    static const struct timespec fixed[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimensat(AT_FDCWD, path, fixed, AT_SYMLINK_NOFOLLOW);
    return 0;
}

// Whether a run may use path (the wrapped libc calls below): anything inside
// the sandbox's own directory, and, to read, the system's program directories
// and /dev/null. Whatever else a run names (cd \, copy x \tmp, dir /dev/shm)
// is shut: the fuzzer changes nothing outside, and what it reads there cannot
// change between a run and its repeat. The name is resolved by its text,
// against the working directory; a run makes no links to lead out.
bool may_use(const char* path, bool change) {
    if (!fenced || !path)
        return true;
    std::string whole;
    if (*path != '/') {
        char cwd[4096];
        whole = ::getcwd(cwd, sizeof cwd) ? cwd : "/nowhere";
        whole += '/';
    }
    whole += path;
    std::vector<std::string_view> parts;
    const std::string_view text = whole;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('/', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view c = text.substr(at, end - at);
        if (c == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!c.empty() && c != ".")
            parts.push_back(c);
        at = end + 1;
    }
    std::string norm;
    for (const std::string_view c : parts)
        (norm += '/') += c;
    const auto under = [&](std::string_view dir) {
        return norm.compare(0, dir.size(), dir) == 0 &&
               (norm.size() == dir.size() || norm[dir.size()] == '/');
    };
    if (under(fence) || norm == "/dev/null")
        return true;
    return !change && (under("/usr") || under("/bin") || under("/sbin"));
}

bool plain_component(std::string_view c) {
    if (c.empty() || c == "." || c == ".." || c.size() > 64)
        return false;
    for (const char ch : c)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f || ch == '\\')
            return false;
    return true;
}

} // namespace

[[noreturn]] void fail(const char* what, const std::string& detail) {
    fprintf(stderr, "\n==== invariant broken: %s\n", what);
    if (!detail.empty())
        fprintf(stderr, "%s\n", detail.c_str());
    abort();
}

std::vector<std::string_view> split(const uint8_t* data, size_t size, size_t max) {
    std::vector<std::string_view> parts;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (parts.size() + 1 < max) {
        const size_t at = rest.find(separator);
        if (at == rest.npos)
            break;
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + 1);
    }
    parts.push_back(rest);
    return parts;
}

const std::string& sandbox() {
    static const std::string dir = [] {
        char cwd[4096];
        home = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
        // Nothing the interpreter writes reaches the real standard output (the
        // wrapped sys_write keeps it), and no key comes from a terminal.
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        if (null_fd > 1)
            ::close(null_fd);
        // In memory where there is such a file system: every run makes files.
        // Removed at exit, after this function's string is gone: by a copy.
        static char made[64];
        snprintf(made, sizeof made, "/dev/shm/corvel-fuzz-XXXXXX");
        if (!::mkdtemp(made)) {
            snprintf(made, sizeof made, "/tmp/corvel-fuzz-XXXXXX");
            if (!::mkdtemp(made))
                fail("cannot make the sandbox");
        }
        atexit([] { ::nftw(made, remove_entry, 16, FTW_DEPTH | FTW_PHYS); });
        char real[4096];
        fence = ::realpath(made, real) ? real : made;
        // Eight levels of directories of its own above the sandbox: what a run
        // sees up there (dir ..\..) is the same every time, whatever other
        // fuzzers make beside it.
        std::string dir = made;
        for (int level = 0; level < 8; ++level)
            if (::mkdir((dir += "/u").c_str(), 0700) != 0)
                fail("cannot make the sandbox", dir);
        return dir;
    }();
    return dir;
}

bool put_file(std::string_view name, std::string_view content, bool executable) {
    if (name.empty() || name.size() > 200 || name.front() == '/')
        return false;
    std::string path = sandbox();
    sandbox_dirty = true;
    for (size_t start = 0;;) {
        const size_t slash = name.find('/', start);
        const std::string_view c =
            name.substr(start, slash == name.npos ? name.npos : slash - start);
        if (!plain_component(c))
            return false;
        path += '/';
        path += c;
        if (slash == name.npos)
            break;
        struct stat st;
        if (::mkdir(path.c_str(), 0755) != 0 &&
            (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            return false;
        start = slash + 1;
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.data(), content.size()) == ssize_t(content.size());
    ::close(fd);
    return ok;
}

void begin_run(const Run& run) {
    empty_sandbox();
    if (::chdir(sandbox().c_str()) != 0)
        fail("cannot enter the sandbox");
    fenced = true;
    alias_clear();
    rt_common::env_clear();
    history_clear();
    batch_reset();
    fake_tty = run.tty;
    ::setenv("LC_ALL", run.utf8 ? "C.UTF-8" : "C", 1);
    // The console catches the fatal signals; the fuzzer's own handlers (its
    // SIGALRM runs the timeout, its SIGINT ends the run) must stay in place.
    // The console leaves alone a signal that is ignored, so each is ignored
    // while it sets up: blocking them would not do, since the fuzzer has a
    // thread of its own that a signal for the process may be given to.
    static const int fuzzer_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,
                                         SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP};
    struct sigaction kept[NSIG];
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int sig : fuzzer_signals)
        ::sigaction(sig, &ignore, &kept[sig]);
    rt_posix::console_init();
    for (const int sig : fuzzer_signals)
        ::sigaction(sig, &kept[sig], nullptr);
    // The console follows every byte ever written: after 26 line ends it is in
    // column 1 of the last row whatever came before, and from there it goes
    // home.
    for (int i = 0; i < 26; ++i)
        rt::fputs("\n", rt::std_out());
    rt::gotoxy(1, 1);
    rt_common::flush_stdout();
    out.clear();
    err.clear();

    int keys[2];
    if (::pipe(keys) != 0)
        fail("pipe");
    const size_t n = run.keys.size() < 60000 ? run.keys.size() : 60000;
    if (n && ::write(keys[1], run.keys.data(), n) != ssize_t(n))
        fail("keys");
    ::close(keys[1]);
    ::dup2(keys[0], 0);
    ::close(keys[0]);

    reads = 0;
    budget = run.read_budget;
    started = 0;
    bytes_read = false;
    exit_statuses.clear();
    opened = 0;
    moved.clear();
    made.clear();
    pipelines = 0;
}

End guarded(void (*body)(void*), void* ctx) {
    if (sandbox_dirty)
        ::nftw(sandbox().c_str(), settle_entry, 16, FTW_DEPTH | FTW_PHYS);
    jmp_buf here;
    if (setjmp(here) == 0) {
        jump = &here;
        body(ctx);
        jump = nullptr;
        return End::returned;
    }
    jump = nullptr;
    return pending;
}

const std::string& out_text() {
    return out;
}
const std::string& err_text() {
    return err;
}
int programs_started() {
    return started;
}
bool file_bytes_read() {
    return bytes_read;
}
bool exit_set(int status) {
    return exit_statuses.count(status) != 0;
}
int terminate_status() {
    return ended_with;
}
long opens() {
    return opened;
}

void end_run(End how) {
    fenced = false;
    rt_common::flush_stdout();
    alias_clear();
    goto_reset();
    rt_common::env_clear();
    // The environment block of set lives until the next get_envlist, which
    // frees it: one made now for the empty environment is the only block a
    // run may leave.
    void* const keep = const_cast<char*>(get_envlist());
    std::vector<void*> left;
    for (void* p : live_blocks)
        if (p != keep)
            left.push_back(p);
    const std::vector<int> handles(open_handles.begin(), open_handles.end());
    if (how == End::returned) {
        check(left.empty(), "heap blocks left after the run",
              [&] { return std::to_string(left.size()) + " blocks"; });
        check(handles.empty(), "file handles left open after the run",
              [&] { return std::to_string(handles.size()) + " handles"; });
        check(moved.empty(), "a redirection left in place after the run",
              [&] { return std::to_string(moved.size()) + " redirections"; });
        check(pipelines == 0, "a pipeline left open after the run");
    }
    for (void* p : left) {
        live_blocks.erase(p);
        REAL(_ZN2rt4freeEPv)(p);
    }
    for (const int h : handles) {
        open_handles.erase(h);
        REAL(_ZN9rt_common9sys_closeEi)(h);
    }
    if (::chdir(home.c_str()) != 0)
        fail("cannot leave the sandbox");
}

} // namespace fuzz

using namespace fuzz;

extern "C" {

void* WRAP(_ZN2rt6mallocEm)(size_t n) {
    void* p = REAL(_ZN2rt6mallocEm)(n);
    if (p)
        live_blocks.insert(p);
    return p;
}

void WRAP(_ZN2rt4freeEPv)(void* p) {
    if (!p)
        return;
    if (!live_blocks.erase(p))
        fail("rt::free of a block rt::malloc did not give");
    REAL(_ZN2rt4freeEPv)(p);
}

// Nothing is started: the program counts as run, with status 0.
int WRAP(_ZN2rt6spawnvEiPKcPKS1_)(int mode, const char* path, const char* const* argv) {
    static auto* const real = &REAL(_ZN2rt6spawnvEiPKcPKS1_);
    (void)real;
    check(mode == rt::p_wait && path && argv && argv[0], "spawnv arguments");
    check(rt::access(path, rt::exec_ok) == 0, "a program started that cannot be run", path);
    ++started;
    return 0;
}

[[noreturn]] void WRAP(_ZN8rt_posix9terminateEi)(int status) {
    static auto* const real = &REAL(_ZN8rt_posix9terminateEi);
    (void)real;
    ended_with = status;
    rt_common::flush_stdout();
    jump_out(End::terminated);
}

int WRAP(_ZN9rt_common8sys_openEPKc)(const char* name) {
    step();
    ++opened;
    const int h = REAL(_ZN9rt_common8sys_openEPKc)(name);
    if (h >= 0)
        open_handles.insert(h);
    return h;
}

int WRAP(_ZN9rt_common9sys_closeEi)(int h) {
    if (!open_handles.erase(h))
        fail("sys_close of a handle sys_open did not give");
    return REAL(_ZN9rt_common9sys_closeEi)(h);
}

int WRAP(_ZN9rt_common8sys_readEiPci)(int h, char* buf, int n) {
    step();
    return REAL(_ZN9rt_common8sys_readEiPci)(h, buf, n);
}

int WRAP(_ZN9rt_common8sys_seekEil)(int h, long offset) {
    step();
    return REAL(_ZN9rt_common8sys_seekEil)(h, offset);
}

void WRAP(_ZN9rt_common9sys_writeEiPKcm)(int h, const char* p, size_t n) {
    static auto* const real = &REAL(_ZN9rt_common9sys_writeEiPKcm);
    (void)real;
    if (h == rt_common::std_out_handle)
        append_capped(out, p, n);
    else if (h == rt_common::std_err_handle)
        append_capped(err, p, n);
    else
        fail("a write to a handle other than standard output and error");
}

int WRAP(_ZN2rt6accessEPKci)(const char* path, int mode) {
    step();
    return REAL(_ZN2rt6accessEPKci)(path, mode);
}

bool WRAP(_ZN2rt17is_native_programEPKc)(const char* path) {
    step();
    return REAL(_ZN2rt17is_native_programEPKc)(path);
}

bool WRAP(_ZN2rt10find_firstEPKcjPNS_8FileInfoE)(const char* pattern, unsigned attr,
                                                 rt::FileInfo* info) {
    step();
    return REAL(_ZN2rt10find_firstEPKcjPNS_8FileInfoE)(pattern, attr, info);
}

int WRAP(_ZN2rt11open_sourceEPKc)(const char* name) {
    bytes_read = true;
    return REAL(_ZN2rt11open_sourceEPKc)(name);
}

bool WRAP(_ZN2rt9find_nextEPNS_8FileInfoE)(rt::FileInfo* info) {
    step();
    return REAL(_ZN2rt9find_nextEPNS_8FileInfoE)(info);
}

void WRAP(_Z9exit_funcP10BATCH_FILE)(BATCH_FILE* batch) {
    REAL(_Z9exit_funcP10BATCH_FILE)(batch);
    fuzz::exit_statuses.insert(last_status);
}

// choice sets the key's place, or 255; a Ctrl-C there ends the scripts (130).
void WRAP(_Z11choice_funcP10BATCH_FILE)(BATCH_FILE* batch) {
    fuzz::exit_statuses.insert(255);
    fuzz::exit_statuses.insert(interrupt_status);
    REAL(_Z11choice_funcP10BATCH_FILE)(batch);
    fuzz::exit_statuses.insert(last_status);
}

namespace {
int new_token(int handle) {
    check(handle >= 0 && handle <= 2, "a redirection of a standard handle");
    const int token = 100 + next_token++;
    moved[token] = handle;
    return token;
}
} // namespace

int WRAP(_ZN2rt8redirectEiPKciPb)(int handle, const char* name, int how, bool* created) {
    static auto* const real = &REAL(_ZN2rt8redirectEiPKciPb);
    (void)real;
    ++opened;
    check(name && created && how >= rt::open_read && how <= rt::open_append, "redirect arguments");
    check(*name != 0, "a redirection to an empty name");
    *created = false;
    if (name[0] == '!')
        return -1;
    if (name[0] == '?' && how == rt::open_read)
        return rt::not_found;
    if (name[0] == '+' && how != rt::open_read) {
        *created = true;
        made.insert(name);
    }
    return new_token(handle);
}

int WRAP(_ZN2rt11redirect_toEii)(int handle, int to) {
    static auto* const real = &REAL(_ZN2rt11redirect_toEii);
    (void)real;
    ++opened;
    check(to == 1 && handle == 2, "redirect_to arguments");
    return new_token(handle);
}

void WRAP(_ZN2rt10unredirectEiiPKc)(int handle, int saved, const char* remove) {
    static auto* const real = &REAL(_ZN2rt10unredirectEiiPKc);
    (void)real;
    const auto it = moved.find(saved);
    check(it != moved.end() && it->second == handle, "unredirect of a redirection not in place");
    moved.erase(it);
    check(!remove || made.erase(remove) == 1, "a file to delete that the line did not make",
          remove ? remove : "");
}

rt::Pipeline* WRAP(_ZN2rt13pipeline_openEPNS_6StreamE)(rt::Stream* script) {
    static auto* const real = &REAL(_ZN2rt13pipeline_openEPNS_6StreamE);
    (void)real;
    check(script != nullptr, "pipeline_open without the stream");
    ++pipelines;
    return reinterpret_cast<rt::Pipeline*>(&pipeline_token);
}

int WRAP(_ZN2rt14pipeline_stageEPNS_8PipelineEb)(rt::Pipeline* p, bool) {
    static auto* const real = &REAL(_ZN2rt14pipeline_stageEPNS_8PipelineEb);
    (void)real;
    check(p == reinterpret_cast<rt::Pipeline*>(&pipeline_token) && pipelines > 0,
          "a stage of no open pipeline");
    return 1;
}

bool WRAP(_ZN2rt19pipeline_stage_doneEPNS_8PipelineEi)(rt::Pipeline* p, int) {
    static auto* const real = &REAL(_ZN2rt19pipeline_stage_doneEPNS_8PipelineEi);
    (void)real;
    check(p == reinterpret_cast<rt::Pipeline*>(&pipeline_token) && pipelines > 0,
          "the end of a stage of no open pipeline");
    return true;
}

int WRAP(_ZN2rt14pipeline_closeEPNS_8PipelineEi)(rt::Pipeline* p, int status) {
    static auto* const real = &REAL(_ZN2rt14pipeline_closeEPNS_8PipelineEi);
    (void)real;
    check(p == reinterpret_cast<rt::Pipeline*>(&pipeline_token) && pipelines > 0,
          "pipeline_close of no open pipeline");
    --pipelines;
    return status;
}

int WRAP(_ZN2rt5getchEv)() {
    const int key = REAL(_ZN2rt5getchEv)();
    if (on_key)
        on_key(key);
    return key;
}

int WRAP(isatty)(int fd) {
    if (fd == 0 || fd == 1)
        return fd == 1 && fake_tty;
    return REAL(isatty)(fd);
}

// The file system outside the sandbox, shut while a run is on (may_use): a
// name refused to read is not there, one refused to change cannot be.
#define FENCE(path, change, fails)                                                                 \
    do {                                                                                           \
        if (!may_use(path, change)) {                                                              \
            errno = (change) ? EACCES : ENOENT;                                                    \
            return fails;                                                                          \
        }                                                                                          \
    } while (0)

int WRAP(open)(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    FENCE(path, (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0, -1);
    return REAL(open)(path, flags, mode);
}
DIR* WRAP(opendir)(const char* path) {
    FENCE(path, false, nullptr);
    return REAL(opendir)(path);
}
int WRAP(stat)(const char* path, struct stat* st) {
    FENCE(path, false, -1);
    return REAL(stat)(path, st);
}
int WRAP(lstat)(const char* path, struct stat* st) {
    FENCE(path, false, -1);
    return REAL(lstat)(path, st);
}
int WRAP(access)(const char* path, int how) {
    FENCE(path, false, -1);
    return REAL(access)(path, how);
}
int WRAP(chdir)(const char* path) {
    FENCE(path, false, -1);
    return REAL(chdir)(path);
}
char* WRAP(realpath)(const char* path, char* resolved) {
    FENCE(path, false, nullptr);
    return REAL(realpath)(path, resolved);
}
int WRAP(statvfs)(const char* path, struct statvfs* vfs) {
    FENCE(path, false, -1);
    return REAL(statvfs)(path, vfs);
}
int WRAP(mkdir)(const char* path, mode_t mode) {
    FENCE(path, true, -1);
    return REAL(mkdir)(path, mode);
}
int WRAP(rmdir)(const char* path) {
    FENCE(path, true, -1);
    return REAL(rmdir)(path);
}
int WRAP(unlink)(const char* path) {
    FENCE(path, true, -1);
    return REAL(unlink)(path);
}
int WRAP(rename)(const char* from, const char* to) {
    FENCE(from, true, -1);
    FENCE(to, true, -1);
    return REAL(rename)(from, to);
}
int WRAP(mkostemp)(char* name, int flags) {
    FENCE(name, true, -1);
    return REAL(mkostemp)(name, flags);
}

} // extern "C"
