// The program's entry on POSIX systems.
#include <limits.h>
#include <string.h>
#include <unistd.h>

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

} // namespace

int main(int argc, char** argv) {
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
    const int status = corvel_main(argc, argv);
    rt_common::flush_stdout();
    rt_posix::console_restore();
    return status;
}
