// The program's entry on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>
#ifdef CORVEL_FAULT_BUILD
#include <stdio.h>
#include <stdlib.h>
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
// The fault build (corvel-faults, made for the tests and never installed):
// CORVEL_FAIL_ALLOC=N makes the N-th allocation of the run fail, "N+" that one
// and every later one. At the end it writes "[allocations N]" to standard
// error: how many the run made. CORVEL_FAIL_WRITE=N makes the disk full for
// the file commands once they have written N bytes.
bool fault_run = false;

void arm_faults() {
    if (const char* w = ::getenv("CORVEL_FAIL_WRITE"))
        rt_posix::fail_writes(::strtol(w, nullptr, 10));
    const char* v = ::getenv("CORVEL_FAIL_ALLOC");
    if (!v)
        return;
    char* end = nullptr;
    const long n = ::strtol(v, &end, 10);
    fault_run = true;
    rt_posix::fail_allocations(n, end && *end == '+');
}

void report_faults() {
    if (!fault_run)
        return;
    char text[48];
    const int n = ::snprintf(text, sizeof text, "[allocations %ld]\n", rt_posix::allocations());
    rt_posix::write_fd(2, text, size_t(n));
}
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
