// The platform's part of output (the buffer, raw writes, error texts), and the
// raw file calls under streams.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "posix.h"
#include "rtcommon.h"

namespace rt_common {

namespace {
char out_array[4096]; // all that one key draws (a long line recalled too) in one write
}
OutBuf std_out_buf = {out_array, sizeof out_array, 0};
extern const bool crlf_line_ends = false;

bool sys_write(int handle, const char* p, size_t n) {
    return rt_posix::write_fd(handle, p, n);
}

} // namespace rt_common

namespace rt_posix {

bool write_fd(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A descriptor shared with a non-blocking owner: wait until it
                // takes more, as a blocking one would.
                struct pollfd pfd = {fd, POLLOUT, 0};
                if (::poll(&pfd, 1, -1) >= 0 || errno == EINTR)
                    continue;
            }
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The words for an error, the same whichever C library the interpreter is
// linked with (their texts differ): those of the errors a user meets, as
// Linux users know them; any other as the library says it.
const char* error_text(int e) {
    struct Text {
        int error;
        const char* text;
    };
    static constexpr Text texts[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {EPERM, "Operation not permitted"},
        {EMFILE, "Too many open files"},
        {ENFILE, "Too many open files in system"},
        {ENOMEM, "Cannot allocate memory"},
        {ENOSPC, "No space left on device"},
        {EDQUOT, "Disk quota exceeded"},
        {EIO, "Input/output error"},
        {EEXIST, "File exists"},
        {EISDIR, "Is a directory"},
        {ENOTDIR, "Not a directory"},
        {ENOTEMPTY, "Directory not empty"},
        {EROFS, "Read-only file system"},
        {ENAMETOOLONG, "File name too long"},
        {ELOOP, "Too many levels of symbolic links"},
        {E2BIG, "Argument list too long"},
        {ENOEXEC, "Exec format error"},
        {ETXTBSY, "Text file busy"},
        {EPIPE, "Broken pipe"},
        {EXDEV, "Invalid cross-device link"},
        {EBUSY, "Device or resource busy"},
        {EAGAIN, "Resource temporarily unavailable"},
        {EBADF, "Bad file descriptor"},
        {EINVAL, "Invalid argument"},
        {ENXIO, "No such device or address"},
        {ENODEV, "No such device"},
        {EFBIG, "File too large"},
    };
    for (const Text& t : texts)
        if (t.error == e)
            return t.text;
    return strerror(e);
}

} // namespace rt_posix

namespace rt {

void perror(const char* text) {
    const int e = errno;
    rt::fprintf(std_err(), "%s: %s\n", text ? text : "", rt_posix::error_text(e));
    errno = e;
}

} // namespace rt

namespace rt_common {

namespace {
int open_nonblocking(const char* real) {
    int fd;
    do
        fd = ::open(real, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

// Only a regular file is a script. The open does not wait (a FIFO without a
// writer would hold it forever) and takes no controlling terminal; the kind of
// file is checked on the descriptor itself, so nothing can be swapped in
// between. O_NONBLOCK stays: it changes nothing for a regular file. The name
// as written is tried first, which needs no look at its directory (a script
// the search has just found), and then as resolve_name spells it.
int sys_open(const char* name) {
    char real[PATH_MAX];
    if (!rt_posix::as_written(name, real, sizeof real))
        return -1;
    int fd = open_nonblocking(real);
    if (fd < 0 && errno == ENOENT && rt_posix::resolve_name(name, real, sizeof real))
        fd = open_nonblocking(real);
    if (fd < 0)
        return -1;
    struct stat st;
    int e = 0;
    if (::fstat(fd, &st) < 0)
        e = errno;
    else if (S_ISDIR(st.st_mode))
        e = EISDIR;
    else if (!S_ISREG(st.st_mode))
        e = ENODEV;
    if (e) {
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int sys_read(int handle, char* buf, int n) {
    for (;;) {
        const ssize_t r = ::read(handle, buf, size_t(n));
        if (r >= 0)
            return int(r);
        if (errno != EINTR)
            return -1;
    }
}

int sys_seek(int handle, long offset) {
    return ::lseek(handle, off_t(offset), SEEK_SET) < 0 ? -1 : 0;
}

int sys_close(int handle) {
    return ::close(handle);
}

// The file's identity, size and times to the nanosecond, once they are settled.
bool sys_stamp(int handle, rt::FileStamp* stamp) {
    struct stat st;
    timespec now;
    if (::fstat(handle, &st) < 0 || !S_ISREG(st.st_mode) ||
        ::clock_gettime(CLOCK_REALTIME, &now) < 0)
        return false;
    if (!rt_posix::settled(st, now))
        return false;
    const unsigned long long parts[7] = {
        (unsigned long long)st.st_dev,          (unsigned long long)st.st_ino,
        (unsigned long long)st.st_size,         (unsigned long long)st.st_mtim.tv_sec,
        (unsigned long long)st.st_mtim.tv_nsec, (unsigned long long)st.st_ctim.tv_sec,
        (unsigned long long)st.st_ctim.tv_nsec};
    memcpy(stamp->part, parts, sizeof parts);
    return true;
}

} // namespace rt_common
