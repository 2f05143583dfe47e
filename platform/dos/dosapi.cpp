// Software interrupts, far memory and the DOS file services.
#include "dosapi.h"

#ifdef CORVEL_DOS_FAULTS
#include "common/faults.h"
#endif

extern "C" uint8_t __psp[];

namespace rt_dos {

// One copy of each interrupt call; callers fill a Regs record. EBP is saved by
// hand because some BIOSes do not keep it; ES is put back because the compiler
// relies on ES = DS, and what the call left in it is kept in int_es (named
// only in the assembly: "used" keeps link-time optimisation from dropping it).
extern "C" uint16_t dos_int_es;
__attribute__((used)) uint16_t dos_int_es;
#define CORVEL_INT(name, number)                                                                   \
    void name(Regs& r) {                                                                           \
        bool cf;                                                                                   \
        asm volatile("pushl %%ebp\n\tpushw %%es\n\tint $" #number "\n\t"                           \
                     "movw %%es, %%cs:dos_int_es\n\tpopw %%es\n\tpopl %%ebp"                       \
                     : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),     \
                       "=@ccc"(cf)                                                                 \
                     :                                                                             \
                     : "memory");                                                                  \
        r.carry = cf;                                                                              \
    }
CORVEL_INT(int21, 0x21)
CORVEL_INT(int10, 0x10)
CORVEL_INT(int16, 0x16)
#undef CORVEL_INT

uint8_t* psp() {
    return __psp;
}

uint16_t own_segment() {
    uint16_t s;
    asm("movw %%cs, %0" : "=r"(s));
    return s;
}

void far_read(void* dst, uint16_t seg, uint16_t off, size_t n) {
    uint32_t si = off;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+D"(dst), "+S"(si), "+c"(n)
                 : "r"(seg)
                 : "memory");
}

void far_write(uint16_t seg, uint16_t off, const void* src, size_t n) {
    uint32_t di = off;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
                 : "+D"(di), "+S"(src), "+c"(n)
                 : "r"(seg)
                 : "memory");
}

uint8_t far_peek(uint16_t seg, uint16_t off) {
    uint8_t v;
    far_read(&v, seg, off, 1);
    return v;
}

uint16_t far_peekw(uint16_t seg, uint16_t off) {
    uint16_t v;
    far_read(&v, seg, off, 2);
    return v;
}

int last_error = 0;
void set_error(int code) {
    last_error = code;
}

namespace {
// AX on success, else minus the error code (also kept for perror).
int result(const Regs& r) {
    if (r.carry) {
        last_error = r.ax;
        return -int(r.ax);
    }
    return r.ax;
}

// The call in r (AX and the other registers set) on name as DOS takes it, at
// DS:DX; false (error 3) when the name does not fit.
bool int21_name(Regs& r, const char* name) {
    char text[dos_name_size];
    if (!dos_name(name, text, sizeof text))
        return false;
    r.dx = near(text);
    int21(r);
    return true;
}
} // namespace

const char* dos_name(const char* name, char* out, int size) {
    int i = 0;
    for (; name[i] && i < size - 1; ++i)
        out[i] = name[i] == '/' ? '\\' : name[i];
    out[i] = 0;
    if (name[i]) {
        last_error = error_no_path;
        return nullptr;
    }
    return out;
}

int dos_open(const char* name) {
    Regs r{};
    r.ax = 0x3d80; // read only; not inherited: a started program needs none of ours
    return int21_name(r, name) ? result(r) : -error_no_path;
}

namespace {
// Read (3Fh) or write (40h) n bytes at buf on handle h.
[[gnu::noinline]] int transfer(uint16_t function, int h, const void* buf, unsigned n) {
    Regs r{};
    r.ax = function;
    r.bx = uint16_t(h);
    r.cx = uint16_t(n);
    r.dx = near(buf);
    int21(r);
    return result(r);
}
} // namespace

int dos_read(int h, void* buf, unsigned n) {
    return transfer(0x3f00, h, buf, n);
}

int dos_write(int h, const void* buf, unsigned n) {
    return transfer(0x4000, h, buf, n);
}

#ifdef CORVEL_DOS_FAULTS
namespace {
rt_common::DiskFaults disk;
}

void fail_writes(long bytes) {
    disk.arm(bytes);
}

int dos_file_write(int h, const void* buf, unsigned n) {
    const unsigned room = unsigned(disk.room(n));
    const int w = room ? dos_write(h, buf, room) : 0;
    if (w > 0)
        disk.take(size_t(w));
    return w;
}
#else
int dos_file_write(int h, const void* buf, unsigned n) {
    return dos_write(h, buf, n);
}
#endif

long dos_seek(int h, long offset, int whence) {
    Regs r{};
    r.ax = uint16_t(0x4200 | whence);
    r.bx = uint16_t(h);
    r.cx = uint16_t(uint32_t(offset) >> 16);
    r.dx = uint16_t(offset);
    int21(r);
    if (r.carry) {
        last_error = r.ax;
        return -long(r.ax);
    }
    return long((uint32_t(r.dx) << 16) | r.ax);
}

int dos_close(int h) {
    Regs r{};
    r.ax = 0x3e00;
    r.bx = uint16_t(h);
    int21(r);
    return result(r) < 0 ? -1 : 0;
}

int dos_device_info(int h) {
    Regs r{};
    r.ax = 0x4400;
    r.bx = uint16_t(h);
    int21(r);
    return r.carry ? -1 : r.dx;
}

bool is_console_in(int h) {
    const int info = dos_device_info(h);
    return info >= 0 && (info & 0x80) && (info & 0x01);
}

bool is_console_out(int h) {
    const int info = dos_device_info(h);
    return info >= 0 && (info & 0x80) && (info & 0x02);
}

int dos_attributes(const char* name) {
    Regs r{};
    r.ax = 0x4300;
    if (!int21_name(r, name))
        return -error_no_path;
    return r.carry ? result(r) : r.cx;
}

int dos_call_name(uint16_t ax, const char* name, uint16_t cx) {
    Regs r{};
    r.ax = ax;
    r.cx = cx;
    return int21_name(r, name) ? result(r) : -error_no_path;
}

int dos_handle_call(uint16_t ax, int bx, int cx) {
    Regs r{};
    r.ax = ax;
    r.bx = uint16_t(bx);
    r.cx = uint16_t(cx);
    int21(r);
    return result(r);
}

int dos_create_unique(const char* dir, char* name) {
    name[0] = 0;
    char given[dos_name_size];
    if (!dos_name(dir, given, sizeof given))
        return -error_no_path;
    int n = int(strlen(given));
    while (n > 1 && given[n - 1] == '\\' && given[n - 2] != ':')
        given[--n] = 0;
    char full[128];
    Regs r{};
    r.ax = 0x6000;
    r.si = near(given);
    r.di = near(full);
    int21(r);
    if (r.carry)
        return result(r);
    full[sizeof full - 1] = 0;
    n = int(strlen(full));
    constexpr int unique_name = 13;
    if (n == 0 || n + 1 + unique_name > unique_name_size) {
        last_error = error_no_path;
        return -error_no_path;
    }
    memcpy(name, full, size_t(n));
    if (full[n - 1] != '\\')
        name[n++] = '\\';
    name[n] = 0;
    Regs c{};
    c.ax = 0x5a00;
    c.dx = near(name);
    int21(c);
    if (c.carry)
        name[0] = 0;
    return result(c);
}

namespace {
// Find first/next use the DTA; the default one (PSP:80h) holds the command
// tail, so every search sets its own and puts the previous one back.
struct DtaScope {
    uint16_t old_seg = 0, old_off = 0;
    explicit DtaScope(FindData& dta) {
        Regs r{};
        r.ax = 0x2f00;
        int21(r);
        old_off = r.bx;
        old_seg = dos_int_es;
        Regs s{};
        s.ax = 0x1a00;
        s.dx = near(&dta);
        int21(s);
    }
    ~DtaScope() { int21_far(0x1a00, old_seg, old_off); }
};
} // namespace

int dos_find_first(const char* pattern, int attr, FindData& dta) {
    DtaScope scope(dta);
    Regs r{};
    r.ax = 0x4e00;
    r.cx = uint16_t(attr);
    if (!int21_name(r, pattern))
        return -error_no_path;
    return result(r) < 0 ? -int(r.ax) : 0;
}

int dos_find_next(FindData& dta) {
    DtaScope scope(dta);
    Regs r{};
    r.ax = 0x4f00;
    int21(r);
    return result(r) < 0 ? -int(r.ax) : 0;
}

} // namespace rt_dos
