// What the file commands do with files, through DOS: find first and next
// (4Eh, 4Fh) with a DTA of their own, attributes (43h), the full name
// (truename, 60h), opening and creating (3Dh, 5Bh, 5Ah), the time of last
// change (57h), deleting (41h), renaming (56h), directories (39h, 3Ah), free
// space (36h).
#include "dosapi.h"
#include "rt.h"

namespace {

using rt_dos::near;
using rt_dos::Regs;

// The search under way: its DTA, which find first and next keep.
rt_dos::FindData dta;

bool found(int result, rt::FileInfo* info) {
    memcpy(info->name, dta.name, sizeof dta.name);
    info->attr = dta.attr;
    info->size = dta.attr & rt::attr_directory ? 0 : dta.size;
    info->stamp = uint32_t(dta.date) << 16 | dta.time;
    return result == 0;
}

// The call in r: AX, or -1 with the error noted.
int call(Regs& r) {
    rt_dos::int21(r);
    if (r.carry) {
        rt_dos::set_error(r.ax);
        return -1;
    }
    return r.ax;
}

// The call ax on name at DS:DX (and DI at the name to, in DOS's form, when
// given).
int name_call(uint16_t ax, const char* name, const char* to = nullptr) {
    char a[rt_dos::dos_name_size];
    if (!rt_dos::dos_name(name, a, sizeof a))
        return -1;
    Regs r{};
    r.ax = ax;
    r.dx = near(a);
    r.di = near(to);
    return call(r);
}

// The call ax on the handle h, with CX and DX given.
int handle_call(uint16_t ax, int h, Regs& r) {
    r.ax = ax;
    r.bx = uint16_t(h);
    return call(r);
}

} // namespace

namespace rt {

const char all_files[] = "*.*";

int file_error() {
    const int e = rt_dos::last_error;
    return e == rt_dos::error_denied ? file_denied : e == 39 ? file_disk_full : file_failed;
}

bool find_first(const char* pattern, unsigned attr, FileInfo* info) {
    return found(rt_dos::dos_find_first(pattern, int(attr), dta), info);
}

bool find_next(FileInfo* info) {
    return found(rt_dos::dos_find_next(dta), info);
}

void find_end() {}

int attributes(const char* name) {
    const int a = rt_dos::dos_attributes(name);
    return a < 0 ? -1 : a;
}

// Truename (60h) makes a name whole whether it exists or not; a root
// ("C:\\", which some DOS versions give no attributes) always does.
char* full_name(const char* name, char* buf, int size) {
    char whole[rt_dos::dos_name_size];
    rt_dos::dos_name(name, whole, sizeof whole); // to the output at DI, from SI
    Regs r{};
    r.ax = 0x6000;
    r.si = near(whole);
    r.di = near(whole);
    rt_dos::int21(r);
    if (r.carry || int(strlen(whole)) >= size || (whole[3] && attributes(name) < 0))
        return nullptr;
    for (int i = 0;; ++i)
        if (!(buf[i] = whole[i] == '\\' ? '/' : to_lower(whole[i])))
            return buf;
}

bool same_file(const char* a, const char* b) {
    char fa[rt_dos::dos_name_size], fb[rt_dos::dos_name_size];
    return full_name(a, fa, sizeof fa) && full_name(b, fb, sizeof fb) && !strcmp(fa, fb);
}

// Only a file is opened: a device (CON, NUL, a printer) could wait for keys or
// be read for ever.
int open_source(const char* name) {
    const int h = attributes(name) & attr_directory ? -1 : rt_dos::dos_open(name);
    if (h >= 0 && rt_dos::dos_device_info(h) & 0x80) {
        rt_dos::dos_close(h);
        rt_dos::set_error(rt_dos::error_denied);
        return -1;
    }
    return h;
}

int create_file(const char* name) {
    return name_call(0x5b00, name); // create new: fails when the name exists
}

// DOS puts a name of its own after the directory (which ends in '\\'), in
// name itself: room is left for it.
int create_temp(const char* dir, char* name, int size) {
    if (size < 14 || !rt_dos::dos_name(*dir ? dir : ".\\", name, size - 13))
        return -1;
    Regs r{};
    r.ax = 0x5a00;
    r.dx = near(name);
    return call(r);
}

int read_file(int handle, void* buf, unsigned n) {
    const int r = rt_dos::dos_read(handle, buf, n);
    return r < 0 ? -1 : r;
}

// Through a buffer from the heap for the call only (the 64 KiB segment keeps
// nothing of it).
long copy_data(int from, int to, bool text) {
    constexpr unsigned size = 4096;
    char* buf = static_cast<char*>(malloc(size));
    long n = buf ? read_file(from, buf, size) : -1;
    if (n > 0) {
        if (text)
            if (const char* eof = static_cast<const char*>(memchr(buf, 26, size_t(n)))) {
                n = eof - buf;
                rt_dos::dos_seek(from, 0, 2); // what follows is no part of the text
            }
        if (rt_dos::dos_file_write(to, buf, unsigned(n)) != n) {
            rt_dos::set_error(39); // a short write: the disk is full
            n = -1;
        }
    }
    free(buf);
    return n;
}

int copy_stamp(int from, int to, bool time) {
    Regs r{};
    return !time || (handle_call(0x5700, from, r) >= 0 && handle_call(0x5701, to, r) >= 0) ? 0 : -1;
}

int close_file(int handle) {
    return rt_dos::dos_close(handle);
}

int delete_file(const char* name) {
    return name_call(0x4100, name) < 0 ? -1 : 0;
}

int rename_file(const char* from, const char* to, bool replace) {
    if (replace)
        delete_file(to);
    char b[rt_dos::dos_name_size];
    return rt_dos::dos_name(to, b, sizeof b) && name_call(0x5600, from, b) >= 0 ? 0 : -1;
}

int make_dir(const char* name) {
    return name_call(0x3900, name) < 0 ? -1 : 0;
}

int remove_dir(const char* name) {
    return name_call(0x3a00, name) < 0 ? -1 : 0;
}

// name is a full name: it begins with its drive.
unsigned long free_space(const char* name) {
    Regs r{};
    r.dx = uint16_t(to_lower(name[0]) - 'a' + 1);
    handle_call(0x3600, 0, r);
    return r.ax == 0xffff ? 0 : (unsigned long)r.ax * r.bx * r.cx;
}

// name is a full name. The label is kept as a name of 8 and 3: the dot is no
// part of it.
bool volume_label(const char* name, char* label, int size) {
    char root[] = "?:\\*.*";
    root[0] = name[0];
    constexpr int attr_label = 0x08;
    int n = 0;
    for (int r = rt_dos::dos_find_first(root, attr_label, dta); r == 0 && !n;
         r = rt_dos::dos_find_next(dta))
        for (const char* p = dta.name; dta.attr & attr_label && *p && n < size - 1; ++p)
            if (*p != '.')
                label[n++] = *p;
    label[n] = 0;
    return true;
}

int console_rows() {
    if (!rt_dos::is_console_out(1))
        return 0;
    const int rows = rt_dos::far_peek(0x40, 0x84) + 1; // the BIOS knows it from the EGA on
    return rows > 1 ? rows : 25;
}

} // namespace rt
