// The environment, file tests, the working directory, starting a program, and
// the interrupt vectors the interpreter takes over while it runs.
#include "dosapi.h"
#include "rtcommon.h"

namespace {

using rt_dos::near;
using rt_dos::Regs;

// The extension of the last component of name, lower-cased, or "".
void extension_of(const char* name, char* ext, int size) {
    const char* last = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            last = p + 1;
    while (*last == '.')
        ++last;
    const char* dot = strrchr(last, '.');
    int i = 0;
    if (dot)
        for (; dot[i] && i < size - 1; ++i)
            ext[i] = rt::to_lower(dot[i]);
    ext[i] = 0;
}

// ext is one of the first count run extensions.
bool ext_is(const char* ext, int count) {
    for (int i = 0; i < count; ++i)
        if (strcmp(ext, rt::run_extensions[i]) == 0)
            return true;
    return false;
}

// ---- Interrupt vectors ----------------------------------------------------------
struct Vector {
    uint16_t off, seg;
};
Vector old23, old24;
bool handlers_on = false;

Vector get_vector(int n) {
    Regs r{};
    r.ax = uint16_t(0x3500 | n);
    rt_dos::int21(r);
    return Vector{r.bx, rt_dos::dos_int_es};
}

void set_vector(int n, Vector v) {
    asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(uint16_t(0x2500 | n)), "r"(v.seg), "d"(v.off)
                 : "memory", "cc");
}

void own_vectors() {
    const uint16_t cs = rt_dos::own_segment();
    set_vector(0x23, Vector{near(reinterpret_cast<void*>(dos_int23)), cs});
    set_vector(0x24, Vector{near(reinterpret_cast<void*>(dos_int24)), cs});
}

void found_vectors() {
    set_vector(0x23, old23);
    set_vector(0x24, old24);
}

// ---- Program start ------------------------------------------------------------------
struct __attribute__((packed)) ExecBlock {
    uint16_t env_seg;
    uint16_t tail_off, tail_seg;
    uint16_t fcb1_off, fcb1_seg;
    uint16_t fcb2_off, fcb2_seg;
};

constexpr int max_tail = 126; // what a command tail holds besides its length and CR

// Parses the next word of the tail at *pos into an FCB (DOS function 29h).
void parse_fcb(const char*& pos, uint8_t* fcb) {
    uint32_t si = near(pos);
    uint32_t di = near(fcb);
    uint16_t ax = 0x2901;
    asm volatile("int $0x21" : "+a"(ax), "+S"(si), "+D"(di) : : "memory", "cc");
    pos = reinterpret_cast<const char*>(si);
}

// The environment as a block in memory of its own (DOS function 48h); 0 when
// that cannot be had (the error set).
uint16_t make_env_block() {
    char* const* vec = rt_common::env_vector();
    unsigned total = 1;
    for (int i = 0; vec[i]; ++i)
        total += unsigned(strlen(vec[i])) + 1;
    if (total < 2)
        total = 2;
    if (total > 0x7fff) {
        rt_dos::set_error(10);
        return 0;
    }
    Regs r{};
    r.ax = 0x4800;
    r.bx = uint16_t((total + 15) / 16);
    rt_dos::int21(r);
    if (r.carry) {
        rt_dos::set_error(8);
        return 0;
    }
    const uint16_t seg = r.ax;
    uint16_t off = 0;
    for (int i = 0; vec[i]; ++i) {
        const unsigned n = unsigned(strlen(vec[i])) + 1;
        rt_dos::far_write(seg, off, vec[i], n);
        off = uint16_t(off + n);
    }
    const char zeros[2] = {0, 0};
    rt_dos::far_write(seg, off, zeros, off ? 1 : 2);
    return seg;
}

// DOS returns an error code in AX when the block cannot be freed.
void free_block(uint16_t seg) {
    uint16_t ax = 0x4900;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax)
                 : "r"(seg)
                 : "memory", "cc");
}

} // namespace

namespace rt_dos {

void install_break_handlers() {
    old23 = get_vector(0x23);
    old24 = get_vector(0x24);
    own_vectors();
    handlers_on = true;
}

void restore_break_handlers() {
    if (handlers_on)
        found_vectors();
    handlers_on = false;
}

// Every variable of the inherited block, in its order. Each entry is read on
// its own (through a small buffer, or a temporary copy of exactly its size when
// longer): a copy of the whole block would take as much of the heap again as
// the table, and a large environment would then lose its later entries.
void env_import() {
    const uint16_t seg = *reinterpret_cast<uint16_t*>(psp() + 0x2c);
    if (!seg)
        return;
    unsigned size = unsigned(far_peekw(uint16_t(seg - 1), 3)) * 16; // from its MCB
    if (size == 0 || size > 0x8000)
        size = 0x8000;
    char small[256];
    for (unsigned off = 0; off < size;) {
        unsigned n = 0;
        while (off + n < size && far_peek(seg, uint16_t(off + n)))
            ++n;
        if (n == 0)
            break;
        char* text = n < sizeof small ? small : static_cast<char*>(rt::malloc(n + 1));
        if (text) {
            far_read(text, seg, uint16_t(off), n);
            text[n] = 0;
            rt::putenv(text);
            if (text != small)
                rt::free(text);
        }
        off += n + 1;
    }
}

} // namespace rt_dos

namespace rt {

int access(const char* path, int mode) {
    if (!path || !*path || strpbrk(path, "*?")) {
        rt_dos::set_error(2);
        return -1;
    }
    const int attr = rt_dos::dos_attributes(path);
    if (attr < 0)
        return -1;
    if (mode != exec_ok || (attr & 0x10))
        return 0;
    char ext[8];
    extension_of(path, ext, sizeof ext);
    if (ext_is(ext, rt::run_extension_count))
        return 0;
    rt_dos::set_error(5);
    return -1;
}

char* getcwd(char* buf, int size) {
    if (!buf || size < 4)
        return nullptr;
    Regs r{};
    r.ax = 0x1900;
    rt_dos::int21(r);
    char dir[68];
    Regs s{};
    s.ax = 0x4700;
    s.dx = 0; // the current drive
    s.si = near(dir);
    rt_dos::int21(s);
    if (s.carry)
        return nullptr;
    dir[sizeof dir - 1] = 0;
    const int n = int(strlen(dir));
    if (3 + n >= size)
        return nullptr;
    buf[0] = char('a' + (r.ax & 0xff));
    buf[1] = ':';
    buf[2] = '/';
    for (int i = 0; i <= n; ++i)
        buf[3 + i] = dir[i] == '\\' ? '/' : rt::to_lower(dir[i]);
    return buf;
}

char path_list_separator() {
    return ';';
}

int spawnv(int mode, const char* path, const char* const argv[]) {
    if (mode != p_wait || !path || !argv) {
        rt_dos::set_error(1);
        return -1;
    }
    char name[128];
    if (!rt_dos::dos_name(path, name, sizeof name))
        return -1;
    const int attr = rt_dos::dos_attributes(name);
    if (attr < 0)
        return -1;
    if (attr & 0x10) {
        rt_dos::set_error(5); // a directory
        return -1;
    }
    // DOS would load any other file as a program image: a script must never
    // get there.
    char ext[8];
    extension_of(name, ext, sizeof ext);
    if (!ext_is(ext, rt::program_extensions)) {
        rt_dos::set_error(rt_dos::error_script);
        return -1;
    }

    // The tail: [length] [blank] text [CR]. The blank that DOS programs expect
    // before the text is left out only when the text fills the tail by itself.
    // A longer text is refused, never cut.
    const char* text = argv[0] && argv[1] ? argv[1] : "";
    const int len = int(strlen(text));
    if (len > max_tail) {
        rt_dos::set_error(rt_dos::error_too_long);
        return -1;
    }
    char tail[max_tail + 2];
    int t = 1;
    if (len > 0 && len < max_tail)
        tail[t++] = ' ';
    memcpy(tail + t, text, size_t(len));
    t += len;
    tail[0] = char(t - 1);
    tail[t] = '\r';

    uint8_t fcb1[37], fcb2[37];
    memset(fcb1, 0, sizeof fcb1);
    memset(fcb2, 0, sizeof fcb2);
    tail[t] = 0;
    const char* pos = tail + 1;
    parse_fcb(pos, fcb1);
    parse_fcb(pos, fcb2);
    tail[t] = '\r';

    const uint16_t env = make_env_block();
    if (!env)
        return -1;
    const uint16_t cs = rt_dos::own_segment();
    ExecBlock block = {env, near(tail), cs, near(fcb1), cs, near(fcb2), cs};

    rt_common::flush_stdout();
    found_vectors(); // the program gets Ctrl-C and critical errors as DOS handles them
    const int r = dos_exec(name, &block);
    own_vectors();
    free_block(env);
    if (r < 0) {
        rt_dos::set_error(-r);
        return -1;
    }
    Regs w{};
    w.ax = 0x4d00; // read once: DOS may clear it
    rt_dos::int21(w);
    return w.ax & 0xff;
}

} // namespace rt
