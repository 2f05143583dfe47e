// Output to standard output and error, and the raw file calls under streams.
//
// DOS text conventions: every "\n" the interpreter writes goes out as CR LF,
// to the screen and to a file alike. Standard output is held in a buffer and
// written when a call that writes to the console ends, when the buffer is
// full, and before key reads, cursor queries, program starts and the end.
#include <stdarg.h>

#include "dosapi.h"
#include "rtcommon.h"

namespace {

constexpr unsigned out_size = 512;
char out_buf[out_size];
unsigned out_len = 0;

void put_out(void*, const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (out_len + 2 > out_size)
            rt_dos::flush_stdout();
        if (p[i] == '\n')
            out_buf[out_len++] = '\r';
        out_buf[out_len++] = p[i];
    }
}

// Standard error is written at once (after standard output, to keep the order
// when both show on the screen), a piece at a time.
void put_err(void*, const char* p, size_t n) {
    char buf[128];
    unsigned len = 0;
    for (size_t i = 0; i < n; ++i) {
        if (len + 2 > sizeof buf) {
            rt_dos::dos_write(2, buf, len);
            len = 0;
        }
        if (p[i] == '\n')
            buf[len++] = '\r';
        buf[len++] = p[i];
    }
    if (len)
        rt_dos::dos_write(2, buf, len);
}

int vprint(rt::Stream* s, const char* fmt, va_list ap) {
    if (s == rt::std_out()) {
        const int n = rt_common::format_v(put_out, nullptr, fmt, ap);
        if (rt_dos::stdout_is_console())
            rt_dos::flush_stdout();
        return n;
    }
    if (s == rt::std_err()) {
        rt_dos::flush_stdout();
        return rt_common::format_v(put_err, nullptr, fmt, ap);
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

// The texts for the DOS error codes that can reach perror, worded as the C
// libraries of this system's users word them.
const char* error_text(int code) {
    switch (code) {
    case 0:
        return "Success";
    case 2:
    case 3:
    case 15:
        return "No such file or directory";
    case 4:
        return "Too many open files";
    case 5:
        return "Permission denied";
    case 8:
        return "Cannot allocate memory";
    case 10:
        return "Bad environment";
    case 11:
        return "Exec format error";
    case rt_dos::error_too_long:
        return "Argument list too long";
    case rt_dos::error_script:
        return "Exec format error";
    default:
        return "Unknown error";
    }
}

} // namespace

namespace rt_dos {

void flush_stdout() {
    if (out_len == 0)
        return;
    const unsigned n = out_len;
    out_len = 0;
    stdout_write(out_buf, n);
}

} // namespace rt_dos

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
        rt_dos::flush_stdout();
    return 0;
}

void perror(const char* text) {
    print(std_err(), "%s: %s\n", text ? text : "", error_text(rt_dos::last_error));
}

} // namespace rt

namespace rt_common {

int sys_open(const char* name) {
    const int attr = rt_dos::dos_attributes(name);
    if (attr >= 0 && (attr & 0x10)) {
        rt_dos::set_error(5); // a directory is no file to read
        return -1;
    }
    const int h = rt_dos::dos_open(name);
    return h < 0 ? -1 : h;
}

int sys_read(int handle, char* buf, int n) {
    const int r = rt_dos::dos_read(handle, buf, unsigned(n));
    return r < 0 ? -1 : r;
}

int sys_seek(int handle, long offset) {
    return rt_dos::dos_seek(handle, offset, 0) < 0 ? -1 : 0;
}

int sys_close(int handle) {
    return rt_dos::dos_close(handle);
}

} // namespace rt_common
