// Output to standard output and error, and the raw file calls under streams.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.h"
#include "rtcommon.h"

namespace {

// Standard output: every byte passes through the console; held here until a
// flush when the output is not a terminal.
constexpr size_t out_size = 4096;
char out_buf[out_size];
size_t out_len = 0;

void put_out(void*, const char* p, size_t n) {
    while (n > 0) {
        if (out_len == out_size)
            rt_posix::flush_stdout();
        size_t k = out_size - out_len;
        if (k > n)
            k = n;
        memcpy(out_buf + out_len, p, k);
        out_len += k;
        p += k;
        n -= k;
    }
}

void end_out() {
    if (rt_posix::stdout_is_terminal())
        rt_posix::flush_stdout();
}

// Standard error is unbuffered: each call's text is gathered here and written
// before the call returns. Standard output is flushed first, so that the two
// keep their order when they go to the same place.
struct ErrText {
    char buf[256];
    size_t len;
};

void put_err(void* ctx, const char* p, size_t n) {
    ErrText& e = *static_cast<ErrText*>(ctx);
    while (n > 0) {
        if (e.len == sizeof e.buf) {
            rt_posix::write_fd(2, e.buf, e.len);
            e.len = 0;
        }
        size_t k = sizeof e.buf - e.len;
        if (k > n)
            k = n;
        memcpy(e.buf + e.len, p, k);
        e.len += k;
        p += k;
        n -= k;
    }
}

int vprint(rt::Stream* s, const char* fmt, va_list ap) {
    if (s == rt::std_out()) {
        const int n = rt_common::format_v(put_out, nullptr, fmt, ap);
        end_out();
        return n;
    }
    if (s == rt::std_err()) {
        rt_posix::flush_stdout();
        ErrText e;
        e.len = 0;
        const int n = rt_common::format_v(put_err, &e, fmt, ap);
        rt_posix::write_fd(2, e.buf, e.len);
        return n;
    }
    return -1; // no stream of ours is open for writing
}

int print(rt::Stream* s, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vprint(s, fmt, ap);
    va_end(ap);
    return n;
}

} // namespace

namespace rt_posix {

void write_fd(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

void flush_stdout() {
    if (out_len == 0)
        return;
    const size_t n = out_len;
    out_len = 0;
    console_write(out_buf, n);
}

} // namespace rt_posix

namespace rt {

int printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vprint(std_out(), fmt, ap);
    va_end(ap);
    return n;
}

int fprintf(Stream* s, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vprint(s, fmt, ap);
    va_end(ap);
    return n;
}

int fputs(const char* text, Stream* s) {
    return print(s, "%s", text) < 0 ? -1 : 0;
}

int fflush(Stream* s) {
    if (!s || s == std_out())
        rt_posix::flush_stdout();
    return 0;
}

void perror(const char* text) {
    const int e = errno;
    print(std_err(), "%s: %s\n", text ? text : "", strerror(e));
    errno = e;
}

} // namespace rt

namespace rt_common {

int sys_open(const char* name) {
    char real[PATH_MAX];
    if (!rt_posix::resolve_name(name, real, sizeof real))
        return -1;
    int fd;
    do
        fd = ::open(real, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    int e = 0;
    if (::fstat(fd, &st) < 0)
        e = errno;
    else if (S_ISDIR(st.st_mode))
        e = EISDIR;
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

} // namespace rt_common
