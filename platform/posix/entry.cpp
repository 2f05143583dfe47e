// The program's entry on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>
#ifdef CORVEL_FAULT_BUILD
#include <dirent.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "common/faults.h"
#endif

#include "posix.h"
#include "rt.h"
#include "rtcommon.h"

namespace {

// The absolute path of the running program, so that it can be started again
// by that name (COMSPEC).
char self_path[PATH_MAX];

const char* own_path(const char* argv0) {
    const ssize_t n = ::readlink("/proc/self/exe", self_path, sizeof self_path - 1);
    if (n > 0) {
        self_path[n] = 0;
        return self_path;
    }
    if (!argv0)
        return "";
    if (argv0[0] == '/')
        return argv0;
    if (!::getcwd(self_path, sizeof self_path))
        return argv0;
    const size_t dir = strlen(self_path);
    const size_t name = strlen(argv0);
    if (dir + 1 + name >= sizeof self_path)
        return argv0;
    self_path[dir] = '/';
    memcpy(self_path + dir + 1, argv0, name + 1);
    return self_path;
}

// A standard descriptor that is closed would be given to the first file the
// interpreter opens, so that a script would be read as the keyboard or written
// to as the screen: each of 0 to 2 that is closed gets /dev/null instead.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int n = ::open("/dev/null", O_RDWR);
        if (n >= 0 && n != fd) {
            ::dup2(n, fd);
            ::close(n);
        }
    }
}

#ifdef CORVEL_FAULT_BUILD
// The fault build (corvel-faults, made for the tests and never installed)
// fails on request, counting from when the environment has been read, the
// N-th of
//   CORVEL_FAIL_ALLOC=N       the allocations of rt::malloc;
//   CORVEL_FAIL_LIBRARY=N     the C library's allocations: malloc and realloc
//                             called by the runtime layer itself, and the
//                             calls that allocate inside the library
//                             (opendir, fdopendir), which fail with ENOMEM;
//   CORVEL_FAIL_DESCRIPTOR=N  the descriptors opened (open, opendir), which
//                             fail with EMFILE;
// with "N+" that one and every later one. The link wraps those functions
// (tests/CMakeLists.txt). At the end it writes how many of each the run
// made to standard error: "[allocations N]", "[library allocations N]",
// "[descriptors N]". CORVEL_FAIL_WRITE=N makes the disk full for the file
// commands once they have written N bytes.
bool fault_run = false;
rt_common::AllocFaults library_faults;
rt_common::AllocFaults descriptor_faults;
bool in_rt_malloc = false; // its own allocation is counted as rt::malloc's only

bool arm(const char* variable, rt_common::AllocFaults* faults) {
    const char* v = ::getenv(variable);
    if (!v)
        return false;
    char* end = nullptr;
    const long n = ::strtol(v, &end, 10);
    const bool persist = end && *end == '+';
    if (faults)
        faults->arm(n, persist);
    else
        rt_posix::fail_allocations(n, persist);
    return true;
}

void arm_faults() {
    if (const char* w = ::getenv("CORVEL_FAIL_WRITE"))
        rt_posix::fail_writes(::strtol(w, nullptr, 10));
    fault_run |= arm("CORVEL_FAIL_ALLOC", nullptr);
    fault_run |= arm("CORVEL_FAIL_LIBRARY", &library_faults);
    fault_run |= arm("CORVEL_FAIL_DESCRIPTOR", &descriptor_faults);
}

void report_faults() {
    if (!fault_run)
        return;
    char text[128];
    const int n = ::snprintf(text, sizeof text,
                             "[allocations %ld]\n[library allocations %ld]\n[descriptors %ld]\n",
                             rt_posix::allocations(), library_faults.made, descriptor_faults.made);
    rt_posix::write_fd(2, text, size_t(n));
}

// A library allocation (not rt::malloc's own) that is to fail.
bool library_fails() {
    return !in_rt_malloc && library_faults.next_fails();
}

} // namespace

extern "C" {
void* __real__ZN2rt6mallocEm(size_t);
void* __real_malloc(size_t);
void* __real_realloc(void*, size_t);
DIR* __real_opendir(const char*);
DIR* __real_fdopendir(int);
int __real_open(const char*, int, ...);

void* __wrap__ZN2rt6mallocEm(size_t n) {
    in_rt_malloc = true;
    void* p = __real__ZN2rt6mallocEm(n);
    in_rt_malloc = false;
    return p;
}
void* __wrap_malloc(size_t n) {
    if (library_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(n);
}
void* __wrap_realloc(void* p, size_t n) {
    if (library_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_realloc(p, n);
}
DIR* __wrap_opendir(const char* name) {
    const bool no_memory = library_fails();
    const bool no_descriptor = descriptor_faults.next_fails();
    if (no_memory || no_descriptor) {
        errno = no_memory ? ENOMEM : EMFILE;
        return nullptr;
    }
    return __real_opendir(name);
}
DIR* __wrap_fdopendir(int fd) {
    if (library_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_fdopendir(fd);
}
int __wrap_open(const char* name, int flags, ...) {
    int mode = 0;
    if (flags & O_CREAT) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, int);
        va_end(ap);
    }
    if (descriptor_faults.next_fails()) {
        errno = EMFILE;
        return -1;
    }
    return __real_open(name, flags, mode);
}
}

namespace {
#else
void arm_faults() {}
void report_faults() {}
#endif

} // namespace

int main(int argc, char** argv) {
    open_standard_descriptors();
    rt_posix::console_init();
    rt_posix::env_init();
    char* args_zero = const_cast<char*>(own_path(argc > 0 ? argv[0] : nullptr));
    char* no_args[] = {args_zero, nullptr};
    if (argc < 1) {
        argc = 1;
        argv = no_args;
    } else {
        argv[0] = args_zero;
    }
    arm_faults();
    const int status = rt_common::exit_status(corvel_main(argc, argv));
    rt_posix::console_restore();
    report_faults();
    return status;
}
