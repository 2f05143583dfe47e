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

bool sys_write(int handle, const char* p, size_t n) {
    while (n > 0) {
        const int w = rt_dos::dos_write(handle, p, unsigned(n));
        if (w <= 0) {
            if (w == 0) // a full disk: no error of its own
                rt_dos::set_error(39);
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace rt_common

namespace {

// The texts for the DOS error codes that can reach perror, worded as the C
// libraries of this system's users word them.
const char no_file[] = "No such file or directory";
const char bad_format[] = "Exec format error";
const char io_error[] = "Input/output error";
const struct {
    uint16_t code;
    const char* text;
} error_texts[] = {
    {0, "Success"},
    {rt_dos::error_no_file, no_file},
    {rt_dos::error_no_path, no_file},
    {15, no_file}, // invalid drive
    {4, "Too many open files"},
    {rt_dos::error_denied, "Permission denied"},
    {rt_dos::error_no_memory, "Cannot allocate memory"},
    {rt_dos::error_bad_environment, "Bad environment"},
    {11, bad_format},                // invalid format
    {39, "No space left on device"}, // a full disk
    {21, io_error},                  // drive not ready
    {83, io_error},                  // failed by the critical-error handler
    {rt_dos::error_too_long, "Argument list too long"},
    {rt_dos::error_script, bad_format},
};

const char* error_text(int code) {
    for (const auto& e : error_texts)
        if (e.code == code)
            return e.text;
    return "Unknown error";
}

} // namespace

namespace rt {

void perror(const char* text) {
    rt::fprintf(std_err(), "%s: %s\n", text ? text : "", error_text(rt_dos::last_error));
}

} // namespace rt

// Script files. A DOS process has 20 handles, five of them taken by the
// standard devices, but scripts nest deeper than that: each open script is a
// record of its own, its handle is the record's address (far above any DOS
// handle), and when DOS has no handle left the handles of all the scripts not
// being read are closed. A script read again is reopened by its full name and
// put back at its place; positions are plain offsets, so nothing else sees it.
namespace {

struct File {
    int handle;   // DOS's, or -1 while closed
    long pos;     // of the next byte to read, while closed
    char name[1]; // the full name, as DOS's truename gives it (more follows)
};
// The scripts that hold a DOS handle, by handle.
constexpr int dos_handles = 20;
File* holding[dos_handles];

constexpr int error_no_handles = 4;

bool is_file(int handle) {
    return handle >= 0x100;
}
File* file_of(int handle) {
    return reinterpret_cast<File*>(uintptr_t(handle));
}

// The handle goes back to DOS; the place is kept, to be read on from there.
void release(File* f) {
    if (f->handle < 0)
        return;
    if (f->pos >= 0)
        f->pos = rt_dos::dos_seek(f->handle, 0, 1);
    rt_dos::dos_close(f->handle);
    if (f->handle < dos_handles)
        holding[f->handle] = nullptr;
    f->handle = -1;
}

} // namespace

void rt_dos::release_files() {
    for (File* f : holding)
        if (f)
            release(f);
}

namespace {

// f gets a DOS handle; when DOS has none left, the other scripts give theirs back.
bool take_handle(File* f) {
    int h = rt_dos::dos_open(f->name);
    if (h == -error_no_handles) {
        rt_dos::release_files();
        h = rt_dos::dos_open(f->name);
    }
    f->handle = h;
    if (h < 0)
        return false;
    if (h < dos_handles)
        holding[h] = f;
    return true;
}

} // namespace

namespace rt_common {

int sys_open(const char* name) {
    const int attr = rt_dos::dos_attributes(name);
    if (attr >= 0 && (attr & rt_dos::attr_directory)) {
        rt_dos::set_error(rt_dos::error_denied); // a directory is no file to read
        return -1;
    }
    char full[rt_dos::dos_name_size];
    const char* whole = rt_dos::dos_truename(name, full) < 0 ? name : full;
    const size_t len = strlen(whole);
    File* f = static_cast<File*>(rt::malloc(sizeof(File) + len));
    if (!f) {
        rt_dos::set_error(rt_dos::error_no_memory);
        return -1;
    }
    memcpy(f->name, whole, len + 1);
    f->pos = 0;
    if (take_handle(f)) {
        // A device (NUL, CON, a printer) would be read for ever or wait for keys.
        if (!(rt_dos::dos_device_info(f->handle) & 0x80))
            return int(uintptr_t(f));
        f->pos = -1; // not sought: a device has no place
        release(f);
        rt_dos::set_error(rt_dos::error_denied);
    }
    rt::free(f);
    return -1;
}

int sys_read(int handle, char* buf, int n) {
    if (is_file(handle)) {
        File* f = file_of(handle);
        // Reopened where it was; gone meanwhile, it reads as an error, which
        // ends the script.
        if (f->handle < 0 && (!take_handle(f) || rt_dos::dos_seek(f->handle, f->pos, 0) < 0))
            return -1;
        handle = f->handle;
    }
    const int r = rt_dos::dos_read(handle, buf, unsigned(n));
    return r < 0 ? -1 : r;
}

// Only scripts are sought and closed (the standard streams never are).
int sys_seek(int handle, long offset) {
    File* f = file_of(handle);
    f->pos = offset; // a closed file is put there when it is read
    return f->handle < 0 || rt_dos::dos_seek(f->handle, offset, 0) >= 0 ? 0 : -1;
}

int sys_close(int handle) {
    File* f = file_of(handle);
    release(f);
    rt::free(f);
    return 0;
}

bool sys_stamp(int, rt::FileStamp*) {
    return false;
}

} // namespace rt_common
