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

Regs call_regs;

namespace {
// AX, or minus the error code (kept for perror) when the carry flag is set.
int result(const Regs& r) {
    if (r.carry) {
        last_error = r.ax;
        return -int(r.ax);
    }
    return r.ax;
}
} // namespace

int dos_call_sidi(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t si, uint16_t di) {
    call_regs = Regs{ax, bx, cx, dx, si, di, false};
    int21(call_regs);
    return result(call_regs);
}

int dos_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    return dos_call_sidi(ax, bx, cx, dx, 0, 0);
}

// (Its own interrupt call, not int10's record: the registers go straight in.)
uint16_t bios_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "memory", "cc");
    call_regs.dx = dx;
    return ax;
}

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

int dos_call_name(uint16_t ax, const char* name, uint16_t cx) {
    char text[dos_name_size];
    if (!dos_name(name, text, sizeof text))
        return -error_no_path;
    return dos_call(ax, 0, cx, near(text));
}

int dos_open(const char* name) {
    return dos_call_name(0x3d80,
                         name); // read only; not inherited: a started program needs none of ours
}

int dos_read(int h, void* buf, unsigned n) {
    return dos_call(0x3f00, uint16_t(h), uint16_t(n), near(buf));
}

int dos_write(int h, const void* buf, unsigned n) {
    return dos_call(0x4000, uint16_t(h), uint16_t(n), near(buf));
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
    const int r = dos_call(uint16_t(0x4200 | whence), uint16_t(h), uint16_t(uint32_t(offset) >> 16),
                           uint16_t(offset));
    return r < 0 ? r : long(uint32_t(call_regs.dx) << 16 | uint16_t(r));
}

int dos_close(int h) {
    return dos_call(0x3e00, uint16_t(h)) < 0 ? -1 : 0;
}

int dos_device_info(int h) {
    return dos_call(0x4400, uint16_t(h)) < 0 ? -1 : call_regs.dx;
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
    const int r = dos_call_name(0x4300, name);
    return r < 0 ? r : call_regs.cx;
}

int dos_truename(const char* name, char* out) {
    const int r = dos_call_sidi(0x6000, 0, 0, 0, near(name), near(out));
    return r < 0 ? r : 0;
}

int dos_create_unique(const char* dir, char* name) {
    name[0] = 0;
    char full[dos_name_size];
    if (!dos_name(dir, full, sizeof full))
        return -error_no_path;
    int n = int(strlen(full));
    while (n > 1 && full[n - 1] == '\\' && full[n - 2] != ':')
        full[--n] = 0;
    if (const int r = dos_truename(full, full))
        return r;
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
    const int h = dos_call(0x5a00, 0, 0, near(name));
    if (h < 0)
        name[0] = 0;
    return h;
}

namespace {
// Find first/next use the DTA; the default one (PSP:80h) holds the command
// tail, so every search sets its own and puts the previous one back. A
// pattern for find first (ax 4Eh), none for find next: 0 or -error.
int find_call(uint16_t ax, const char* pattern, int attr, FindData& dta) {
    dos_call(0x2f00);
    const uint16_t old_off = call_regs.bx, old_seg = dos_int_es;
    dos_call(0x1a00, 0, 0, near(&dta));
    const int r = pattern ? dos_call_name(ax, pattern, uint16_t(attr)) : dos_call(ax);
    int21_far(0x1a00, old_seg, old_off);
    return r < 0 ? r : 0;
}
} // namespace

int dos_find_first(const char* pattern, int attr, FindData& dta) {
    return find_call(0x4e00, pattern, attr, dta);
}

int dos_find_next(FindData& dta) {
    return find_call(0x4f00, nullptr, 0, dta);
}

} // namespace rt_dos
