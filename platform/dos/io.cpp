// The platform's part of output (the buffer, raw writes, error texts), and the
// raw file calls under streams.
//
// DOS text conventions: every "\n" the interpreter writes goes out as CR LF,
// to the screen and to a file alike. Standard output is held in a buffer and
// written when the buffer is full, before key reads, program starts and the
// end; on the DOS screen also when a call that writes ends and before the
// BIOS cursor is read or set (the rules are in rtcommon.h).
#include "dosapi.h"
#include "rtcommon.h"

namespace rt_common {

namespace {
char out_array[512];
}
OutBuf std_out_buf = {out_array, sizeof out_array, 0};
extern const bool crlf_line_ends = true;

void sys_write(int handle, const char* p, size_t n) {
    while (n > 0) {
        const int w = rt_dos::dos_write(handle, p, unsigned(n));
        if (w <= 0)
            return; // a full disk: the rest is lost, as DOS would have it
        p += w;
        n -= size_t(w);
    }
}

} // namespace rt_common

namespace {

// The texts for the DOS error codes that can reach perror, worded as the C
// libraries of this system's users word them.
const char* error_text(int code) {
    switch (code) {
    case 0:
        return "Success";
    case rt_dos::error_no_file:
    case rt_dos::error_no_path:
    case 15: // invalid drive
        return "No such file or directory";
    case 4:
        return "Too many open files";
    case rt_dos::error_denied:
        return "Permission denied";
    case rt_dos::error_no_memory:
        return "Cannot allocate memory";
    case rt_dos::error_bad_environment:
        return "Bad environment";
    case 11: // invalid format
        return "Exec format error";
    case 39: // a full disk
        return "No space left on device";
    case 21: // drive not ready
    case 83: // failed by the critical-error handler
        return "Input/output error";
    case rt_dos::error_too_long:
        return "Argument list too long";
    case rt_dos::error_script:
        return "Exec format error";
    default:
        return "Unknown error";
    }
}

} // namespace

namespace rt {

void perror(const char* text) {
    rt::fprintf(std_err(), "%s: %s\n", text ? text : "", error_text(rt_dos::last_error));
}

} // namespace rt

namespace rt_common {

int sys_open(const char* name) {
    const int attr = rt_dos::dos_attributes(name);
    if (attr >= 0 && (attr & rt_dos::attr_directory)) {
        rt_dos::set_error(rt_dos::error_denied); // a directory is no file to read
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

bool sys_stamp(int, rt::FileStamp*) {
    return false;
}

} // namespace rt_common
