// printf, fprintf, fputs and fflush over the formatter: standard output through
// the platform's console into its buffer, standard error straight to its handle.
#include <stdarg.h>

#include "rtcommon.h"

namespace {

// A "\n" has gone to standard output during the call being made.
bool line_ended = false;

// Standard output has failed (a full disk, a closed pipe) and has said so.
bool out_failed = false;

void drain(rt_common::OutBuf& b, int handle) {
    if (!b.len)
        return;
    const size_t n = b.len;
    b.len = 0; // emptied first: the report below flushes standard output again
    if (rt_common::sys_write(handle, b.buf, n) || handle != rt_common::std_out_handle || out_failed)
        return;
    out_failed = true;
    rt::perror("Cannot write to standard output");
}

void append(rt_common::OutBuf& b, int handle, const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (b.len == b.size)
            drain(b, handle);
        b.buf[b.len++] = p[i];
    }
}

// Standard output goes through the console (ctx null), standard error into the
// buffer of its call (ctx).
void pass(void* ctx, const char* p, size_t n) {
    if (ctx)
        append(*static_cast<rt_common::OutBuf*>(ctx), rt_common::std_err_handle, p, n);
    else
        rt_common::console_put(p, n);
}

// Each "\n" as CR LF where the platform wants DOS text; in a name, each
// control character as the platform shows it.
void put(void* ctx, const char* p, size_t n) {
    const char* run = p; // not yet passed on
    const char* const end = p + n;
    for (; p < end; ++p) {
        if (const char* glyph =
                rt_common::writing_name ? rt_common::name_glyph(*p, ctx) : nullptr) {
            pass(ctx, run, size_t(p - run));
            pass(ctx, glyph, strlen(glyph));
            run = p + 1;
            continue;
        }
        if (*p != '\n')
            continue;
        line_ended = true;
        if (!rt_common::crlf_line_ends)
            continue;
        pass(ctx, run, size_t(p - run));
        pass(ctx, "\r", 1);
        run = p;
    }
    pass(ctx, run, size_t(end - run));
}

// The end of a call that wrote to standard output.
void stdout_written() {
    const rt_common::OutMode mode = rt_common::stdout_mode();
    if (mode == rt_common::OutMode::each_call ||
        (mode == rt_common::OutMode::each_line && line_ended))
        rt_common::flush_stdout();
}

int vprint(rt::Stream* s, const char* fmt, va_list ap) {
    if (s == rt::std_out()) {
        line_ended = false;
        const int n = rt_common::format_v(put, nullptr, fmt, ap);
        stdout_written();
        return n;
    }
    if (s == rt::std_err()) {
        rt_common::flush_stdout();
        // A message goes out in one write when it fits: where the stages of a
        // pipeline run at once (POSIX), two writes could be cut apart by
        // another's message. One that names a line's worth fits there.
        char text[rt::roomy ? rt::line_chars + 129 : 128];
        rt_common::OutBuf e = {text, sizeof text, 0};
        const int n = rt_common::format_v(put, &e, fmt, ap);
        drain(e, rt_common::std_err_handle);
        return n;
    }
    return -1; // no stream of ours is open for writing
}

} // namespace

namespace rt_common {

bool edited_text = false;

void stdout_append(void*, const char* p, size_t n) {
    append(std_out_buf, std_out_handle, p, n);
}

void flush_stdout() {
    drain(std_out_buf, std_out_handle);
}

int handle_moved(int handle, int by) {
    static int moves[3];
    const int now = moves[handle] += by;
    if (handle < 2)
        console_moved(handle, now == 0);
    return now;
}

int exit_status(int status) {
    flush_stdout();
    return out_failed && status == 0 ? 1 : status;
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

int vfprintf(Stream* s, const char* fmt, va_list ap, bool names) {
    rt_common::name_args = rt::name_glyphs && names;
    const int n = vprint(s, fmt, ap);
    rt_common::name_args = false;
    return n;
}

// To standard output without the formatter, where there is code to spare.
int fputs(const char* text, Stream* s) {
    if (rt::roomy && text && s == std_out()) {
        line_ended = false;
        put(nullptr, text, strlen(text));
        stdout_written();
        return 0;
    }
    return fprintf(s, "%s", text) < 0 ? -1 : 0;
}

int write_bytes(const char* p, size_t n, Stream* s) {
    if (s != std_out())
        return -1;
    line_ended = memchr(p, '\n', n) != nullptr;
    pass(nullptr, p, n);
    stdout_written();
    return 0;
}

int fputs_name(const char* name, Stream* s) {
    rt_common::writing_name = true;
    const int r = fputs(name, s);
    rt_common::writing_name = false;
    return r;
}

void put_edited(const char* text) {
    rt_common::edited_text = true;
    printf("%s", text);
    rt_common::edited_text = false;
}

// On a terminal the text waits for the key read that follows every flush of
// the interpreter's before it waits for anything else.
int fflush(Stream* s) {
    if ((!s || s == std_out()) && rt_common::stdout_mode() != rt_common::OutMode::each_line)
        rt_common::flush_stdout();
    return 0;
}

} // namespace rt
