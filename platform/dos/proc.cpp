// Starting a program and waiting for it, and the interrupt vectors the
// interpreter takes over while it runs.
#include "dosapi.h"
#include "rtcommon.h"

namespace {

using rt_dos::near;
using rt_dos::Regs;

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
    rt_dos::int21_far(uint16_t(0x2500 | n), v.seg, v.off);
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
        rt_dos::set_error(rt_dos::error_bad_environment);
        return 0;
    }
    Regs r{};
    r.ax = 0x4800;
    r.bx = uint16_t((total + 15) / 16);
    rt_dos::int21(r);
    if (r.carry) {
        rt_dos::set_error(rt_dos::error_no_memory);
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

} // namespace rt_dos

namespace rt {

int spawnv(int mode, const char* path, const char* const argv[]) {
    if (mode != p_wait || !path || !argv) {
        rt_dos::set_error(rt_dos::error_bad_function);
        return -1;
    }
    char name[rt_dos::dos_name_size];
    if (!rt_dos::dos_name(path, name, sizeof name))
        return -1;
    const int attr = rt_dos::dos_attributes(name);
    if (attr < 0)
        return -1;
    if (attr & rt_dos::attr_directory) {
        rt_dos::set_error(rt_dos::error_denied); // a directory
        return -1;
    }
    // DOS would load any other file as a program image: a script must never
    // get there.
    if (!rt_dos::has_run_extension(name, rt::program_extensions)) {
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
