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

bool fill(rt::FileInfo* info) {
    memcpy(info->name, dta.name, sizeof dta.name);
    info->name[sizeof dta.name - 1] = 0;
    info->attr = dta.attr;
    info->size = dta.attr & rt::attr_directory ? 0 : dta.size;
    info->stamp = uint32_t(dta.date) << 16 | dta.time;
    return true;
}

// The call in r on name at DS:DX (and with to at ES:DI when given); the
// result as rt_dos keeps results: -1 and the error noted on failure.
int name_call(Regs& r, const char* name, const char* to = nullptr) {
    char a[rt_dos::dos_name_size], b[rt_dos::dos_name_size];
    if (!rt_dos::dos_name(name, a, sizeof a) || (to && !rt_dos::dos_name(to, b, sizeof b)))
        return -1;
    r.dx = near(a);
    r.di = near(b);
    rt_dos::int21(r);
    if (r.carry) {
        rt_dos::set_error(r.ax);
        return -1;
    }
    return r.ax;
}

int simple_call(uint16_t ax, const char* name) {
    Regs r{};
    r.ax = ax;
    return name_call(r, name) < 0 ? -1 : 0;
}

// Truename: the name with its drive and whole directory, '/' as '\\', upper
// case; into out (dos_name_size bytes).
bool truename(const char* name, char* out) {
    char a[rt_dos::dos_name_size];
    if (!rt_dos::dos_name(name, a, sizeof a))
        return false;
    Regs r{};
    r.ax = 0x6000;
    r.si = near(a);
    r.di = near(out);
    rt_dos::int21(r);
    return !r.carry;
}

// The drive of name as 57h and 36h count it: 0 for the current one, 1 for A:.
uint16_t drive_of(const char* name) {
    return name[0] && name[1] == ':' ? uint16_t(rt::to_lower(name[0]) - 'a' + 1) : 0;
}

} // namespace

namespace rt {

const char all_files[] = "*.*";

int file_error() {
    const int e = rt_dos::last_error;
    return e == rt_dos::error_denied ? file_denied : e == 39 ? file_disk_full : file_failed;
}

bool find_first(const char* pattern, unsigned attr, FileInfo* info) {
    return rt_dos::dos_find_first(pattern, int(attr), dta) == 0 && fill(info);
}

bool find_next(FileInfo* info) {
    return rt_dos::dos_find_next(dta) == 0 && fill(info);
}

void find_end() {}

int attributes(const char* name) {
    const int a = rt_dos::dos_attributes(name);
    return a < 0 ? -1 : a;
}

// Truename makes a name whole whether it exists or not; a root ("C:\\", which
// some DOS versions give no attributes) always does.
char* full_name(const char* name, char* buf, int size) {
    char whole[rt_dos::dos_name_size];
    if (!truename(name, whole) || int(strlen(whole)) >= size || (whole[3] && attributes(name) < 0))
        return nullptr;
    for (int i = 0;; ++i) {
        const char c = whole[i];
        buf[i] = c == '\\' ? '/' : to_lower(c);
        if (!c)
            return buf;
    }
}

bool same_file(const char* a, const char* b) {
    char ta[rt_dos::dos_name_size], tb[rt_dos::dos_name_size];
    return attributes(a) >= 0 && attributes(b) >= 0 && truename(a, ta) && truename(b, tb) &&
           equal_blind(ta, tb);
}

// Only a file is opened: a device (CON, NUL, a printer) could wait for keys or
// be read for ever.
int open_file(const char* name) {
    const int a = attributes(name);
    const int h = a < 0 || (a & attr_directory) ? -1 : rt_dos::dos_open(name);
    if (h < 0)
        return -1;
    if (rt_dos::dos_device_info(h) & 0x80) {
        rt_dos::dos_close(h);
        rt_dos::set_error(rt_dos::error_denied);
        return -1;
    }
    return h;
}

int create_file(const char* name) {
    Regs r{};
    r.ax = 0x5b00; // create new: fails when the name exists
    return name_call(r, name);
}

int create_temp(const char* dir, char* name, int size) {
    const int n = int(strlen(dir));
    if (n + 14 > size || n + 14 > rt_dos::dos_name_size)
        return -1;
    rt_dos::dos_name(n ? dir : ".\\", name, size);
    Regs r{};
    r.ax = 0x5a00; // DOS puts a name of its own after the directory
    r.dx = near(name);
    rt_dos::int21(r);
    if (r.carry) {
        rt_dos::set_error(r.ax);
        return -1;
    }
    return r.ax;
}

int read_file(int handle, void* buf, unsigned n) {
    const int r = rt_dos::dos_read(handle, buf, n);
    return r < 0 ? -1 : r;
}

// Through a buffer from the heap for the call only, as large as the heap
// gives (the 64 KiB segment keeps nothing of it).
long copy_data(int from, int to, bool text) {
    unsigned size = 16384;
    char* buf;
    while (!(buf = static_cast<char*>(malloc(size))))
        if ((size /= 2) < 512) {
            rt_dos::set_error(rt_dos::error_no_memory);
            return -1;
        }
    long n = read_file(from, buf, size);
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
    if (!time)
        return 0;
    Regs r{};
    r.ax = 0x5700;
    r.bx = uint16_t(from);
    rt_dos::int21(r);
    r.ax = 0x5701;
    r.bx = uint16_t(to);
    rt_dos::int21(r); // the time and date of from, in CX and DX
    return r.carry ? -1 : 0;
}

int close_file(int handle) {
    return rt_dos::dos_close(handle);
}

int remove_file(const char* name) {
    return simple_call(0x4100, name);
}

int rename_file(const char* from, const char* to, bool replace) {
    if (replace)
        remove_file(to);
    Regs r{};
    r.ax = 0x5600;
    return name_call(r, from, to) < 0 ? -1 : 0;
}

int make_dir(const char* name) {
    return simple_call(0x3900, name);
}

int remove_dir(const char* name) {
    return simple_call(0x3a00, name);
}

unsigned long free_space(const char* name) {
    Regs r{};
    r.ax = 0x3600;
    r.dx = drive_of(name);
    rt_dos::int21(r);
    if (r.ax == 0xffff)
        return 0;
    return (unsigned long)r.ax * r.bx * r.cx;
}

bool volume_label(const char* name, char* label, int size) {
    char root[] = "?:\\*.*";
    const uint16_t d = drive_of(name);
    if (!d)
        memmove(root, root + 2, sizeof root - 2);
    else
        root[0] = char('a' + d - 1);
    constexpr int attr_label = 0x08;
    for (int r = rt_dos::dos_find_first(root, attr_label, dta); r == 0;
         r = rt_dos::dos_find_next(dta))
        if (dta.attr & attr_label) {
            // Kept as a name of 8 and 3: the dot is no part of it.
            int n = 0;
            for (const char* p = dta.name; *p && n < size - 1; ++p)
                if (*p != '.')
                    label[n++] = *p;
            label[n] = 0;
            return true;
        }
    label[0] = 0;
    return true;
}

int console_rows() {
    if (!rt_dos::is_console_out(1))
        return 0;
    const int rows = rt_dos::far_peek(0x40, 0x84) + 1; // the BIOS knows it from the EGA on
    return rows > 1 ? rows : 25;
}

} // namespace rt
