// Redirections of standard input, output and error, and pipelines.
//
// A redirection dup2s the file onto the handle; the handle's earlier self is
// kept in a descriptor of its own, closed on exec, so no started program gets
// it. The first of these for a handle is the handle as the interpreter found
// it, which CON stands for.
//
// A pipeline runs every stage in a child of its own, a copy of the interpreter
// made by fork, each one's standard output a pipe to the next one's standard
// input; the interpreter ignores SIGINT and SIGQUIT until the last has ended,
// as while a program runs, and the children get them back. A child that a
// SIGINT reached ends of SIGINT itself, so that the interpreter sees a stage
// that Ctrl-C ended, as it sees such a program.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "posix.h"
#include "rtcommon.h"

namespace {

constexpr int saved_low = 3; // past the standard ones

// The saved descriptor of the first redirection of each standard handle now
// in effect (-1 while there is none).
int found[3] = {-1, -1, -1};

// handle refers to what fd refers to from now on: the saved descriptor, or -1
// (errno set, nothing changed).
int move(int handle, int fd) {
    rt_common::flush_stdout();
    const int saved = ::fcntl(handle, F_DUPFD_CLOEXEC, saved_low);
    if (saved < 0)
        return -1;
    int r;
    do
        r = ::dup2(fd, handle);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
        const int e = errno;
        ::close(saved);
        errno = e;
        return -1;
    }
    if (rt_common::handle_moved(handle, 1) == 1)
        found[handle] = saved;
    return saved;
}

// In the child of a stage: handle refers to what fd refers to until the end,
// and nothing needs to be saved but what CON stands for (when a descriptor
// is left for it).
void for_good(int handle, int fd) {
    const int original = ::fcntl(handle, F_DUPFD_CLOEXEC, saved_low);
    ::dup2(fd, handle);
    if (rt_common::handle_moved(handle, 1) == 1)
        found[handle] = original;
    else if (original >= 0)
        ::close(original);
}

// A copy of what CON stands for with handle: standard input, or output, as
// the interpreter found it.
int console_copy(int handle) {
    const int h = handle == 0 ? 0 : 1;
    return ::fcntl(found[h] >= 0 ? found[h] : h, F_DUPFD_CLOEXEC, saved_low);
}

constexpr int write_flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;

// The file real, when it is there: a descriptor, or -1 (errno set). A
// directory is no file to read.
int open_existing(const char* real, int how) {
    if (how != rt::open_read)
        return ::open(real, write_flags | (how == rt::open_append ? O_APPEND : O_TRUNC));
    const int fd = ::open(real, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

// Opens name as redirect takes it: a descriptor or -1 (errno set). Mostly
// the file is there as written (a script appends to it line after line) and
// is opened at once; else by the name as resolve_name spells it, and made
// when there is none.
int open_file(const char* name, int how, bool* created) {
    // NUL and CON; the other DOS devices have no place here, and are files.
    const char* device = rt_common::device_name(name);
    if (device && strcmp(device, "CON") == 0)
        return console_copy(how == rt::open_read ? 0 : 1);
    if (device && strcmp(device, "NUL") == 0)
        return ::open("/dev/null", (how == rt::open_read ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    char real[PATH_MAX];
    if (!rt_posix::as_written(name, real, sizeof real))
        return -1;
    int fd = open_existing(real, how);
    if (fd >= 0 || errno != ENOENT || !rt_posix::resolve_name(name, real, sizeof real))
        return fd;
    fd = open_existing(real, how);
    if (fd >= 0 || errno != ENOENT || how == rt::open_read)
        return fd;
    fd = ::open(real, write_flags | (how == rt::open_append ? O_APPEND : 0) | O_CREAT | O_EXCL,
                0666);
    *created = fd >= 0;
    return fd;
}

void remove_file(const char* name) {
    char real[PATH_MAX];
    if (rt_posix::resolve_name(name, real, sizeof real))
        ::unlink(real);
}

// The descriptors of a pipe, and the one before it, that a stage does not keep.
void close_ends(int input, const int (&ends)[2]) {
    if (input >= 0)
        ::close(input);
    for (const int fd : ends)
        if (fd >= 0)
            ::close(fd);
}

} // namespace

namespace rt {

int redirect(int handle, const char* name, int how, bool* created) {
    *created = false;
    const int fd = open_file(name, how, created);
    if (fd < 0)
        return errno == ENOENT && how == open_read ? not_found : -1;
    const int saved = move(handle, fd);
    const int e = errno;
    ::close(fd);
    if (saved < 0 && *created) {
        remove_file(name);
        *created = false;
    }
    errno = e;
    return saved;
}

int redirect_to(int handle, int to) {
    return move(handle, to);
}

void unredirect(int handle, int saved, const char* remove) {
    rt_common::flush_stdout();
    while (::dup2(saved, handle) < 0 && errno == EINTR) {
    }
    ::close(saved);
    if (rt_common::handle_moved(handle, -1) == 0)
        found[handle] = -1;
    if (remove)
        remove_file(remove);
}

} // namespace rt

struct rt::Pipeline {
    int input;   // the read end for the next stage, or -1
    int started; // children not yet waited for
    pid_t last;  // the last stage's child
    Stream* script;
    long place; // where script reads on after the pipeline
    struct sigaction old_int, old_quit;
};

namespace rt {

Pipeline* pipeline_open(Stream* script) {
    Pipeline* p = static_cast<Pipeline*>(rt::malloc(sizeof(Pipeline)));
    if (!p) {
        errno = ENOMEM;
        return nullptr;
    }
    p->input = -1;
    p->started = 0;
    p->last = -1;
    p->script = script;
    p->place = script == std_in() ? -1 : ftell(script);
    rt_common::flush_stdout();
    rt_posix::console_restore();
    struct sigaction ign = {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGINT, &ign, &p->old_int);
    ::sigaction(SIGQUIT, &ign, &p->old_quit);
    rt_posix::program_running(true);
    return p;
}

int pipeline_stage(Pipeline* p, bool last) {
    int ends[2] = {-1, -1};
    if (!last && ::pipe2(ends, O_CLOEXEC) < 0)
        return -1;
    rt_common::flush_stdout();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::sigaction(SIGINT, &p->old_int, nullptr);
        ::sigaction(SIGQUIT, &p->old_quit, nullptr);
        rt_posix::program_running(false);
        rt_posix::sigint_since(); // the parent's are not this stage's
        if (p->input >= 0)
            for_good(0, p->input);
        if (!last)
            for_good(1, ends[1]);
        close_ends(p->input, ends);
        p->input = -1;
        return 1;
    }
    if (pid < 0) {
        const int e = errno;
        close_ends(-1, ends);
        errno = e;
        return -1;
    }
    if (p->input >= 0)
        ::close(p->input);
    p->input = ends[0];
    if (ends[1] >= 0)
        ::close(ends[1]);
    ++p->started;
    if (last)
        p->last = pid;
    return 0;
}

bool pipeline_stage_done(Pipeline*, int status) {
    if (rt_posix::sigint_since()) {
        rt_common::flush_stdout();
        rt_posix::console_restore();
        ::signal(SIGINT, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(SIGINT);
    }
    rt_posix::terminate(status);
}

int pipeline_close(Pipeline* p, int status) {
    if (p->input >= 0)
        ::close(p->input);
    sig_atomic_t seen = rt_posix::signal_notes.continues;
    while (p->started > 0) {
        int w = 0;
        const pid_t pid = ::waitpid(-1, &w, WUNTRACED);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (WIFSTOPPED(w)) {
            rt_posix::program_stopped(pid, nullptr, WSTOPSIG(w), seen);
            continue;
        }
        --p->started;
        if (WIFSIGNALED(w) && WTERMSIG(w) == SIGINT)
            rt_posix::note_interrupt();
        if (pid == p->last)
            status = WIFSIGNALED(w) ? 128 + WTERMSIG(w) : WEXITSTATUS(w);
    }
    rt_posix::terminal_reset();
    rt_posix::program_running(false);
    ::sigaction(SIGINT, &p->old_int, nullptr);
    ::sigaction(SIGQUIT, &p->old_quit, nullptr);
    rt_common::note_program_run();
    if (p->place >= 0)
        fseek(p->script, p->place, seek_set);
    rt::free(p);
    return status;
}

} // namespace rt
