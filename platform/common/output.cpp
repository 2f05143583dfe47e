// printf, fprintf, fputs and fflush over the formatter: standard output through
// the platform's buffer to its console, standard error straight to its handle.
#include <stdarg.h>

#include "rtcommon.h"

namespace {

// Writes what b holds: standard output to the console, anything else (one
// call's text for standard error) to standard error.
void drain(rt_common::OutBuf& b) {
    const size_t n = b.len;
    b.len = 0;
    if (&b == &rt_common::std_out_buf)
        rt_common::console_write(b.buf, n);
    else
        rt_common::sys_write(rt_common::std_err_handle, b.buf, n);
}

void put(void* ctx, const char* p, size_t n) {
    rt_common::OutBuf& b = *static_cast<rt_common::OutBuf*>(ctx);
    for (size_t i = 0; i < n; ++i) {
        if (b.len + 2 > b.size)
            drain(b);
        if (rt_common::crlf_line_ends && p[i] == '\n')
            b.buf[b.len++] = '\r';
        b.buf[b.len++] = p[i];
    }
}

int vprint(rt::Stream* s, const char* fmt, va_list ap) {
    if (s == rt::std_out()) {
        const int n = rt_common::format_v(put, &rt_common::std_out_buf, fmt, ap);
        if (rt_common::stdout_unbuffered())
            rt_common::flush_stdout();
        return n;
    }
    if (s == rt::std_err()) {
        rt_common::flush_stdout();
        char text[128];
        rt_common::OutBuf e = {text, sizeof text, 0};
        const int n = rt_common::format_v(put, &e, fmt, ap);
        drain(e);
        return n;
    }
    return -1; // no stream of ours is open for writing
}

} // namespace

namespace rt_common {

void flush_stdout() {
    if (std_out_buf.len)
        drain(std_out_buf);
}

} // namespace rt_common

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
    return fprintf(s, "%s", text) < 0 ? -1 : 0;
}

int fflush(Stream* s) {
    if (!s || s == std_out())
        rt_common::flush_stdout();
    return 0;
}

} // namespace rt
