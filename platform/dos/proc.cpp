// Starting a program and waiting for it, and the interrupt vectors the
// interpreter takes over while it runs.
//
// A program runs with the interpreter swapped out whenever that can be had
// (swap.S): its image goes to an XMS block when an XMS driver is present, else
// to a file in the directory that CORVSWAP names, and only the PSP and the
// resident part stay in memory, with what DOS reads to start the program (its
// environment block, command tail, FCBs and name). When neither can be had for
// a start, the program runs beside the whole interpreter; a swap file that
// cannot be written is reported first.
#include "dosapi.h"
#include "rtcommon.h"

namespace {

using rt_dos::near;
using rt_dos::Regs;

// ---- Interrupt vectors ----------------------------------------------------------
bool handlers_on = false;

// Offset in the low half, segment in the high half.
uint32_t get_vector(int n) {
    Regs r{};
    r.ax = uint16_t(0x3500 | n);
    rt_dos::int21(r);
    return uint32_t(rt_dos::dos_int_es) << 16 | r.bx;
}

// The status in the word of DOS function 4Dh (termination type above, code
// below); a program that Ctrl-C ended (type 1) is an interrupt as well.
int exit_status(uint16_t ax) {
    if (ax >> 8 == 1)
        dos_break_flag = 1;
    return ax & 0xff;
}

// ---- What a program start passes ----------------------------------------------------
constexpr int max_tail = 126; // what a command tail holds besides its length and CR
constexpr int tail_size = max_tail + 2;
constexpr int fcb_size = 37;

// Parses the next word of the tail at *pos into an FCB (DOS function 29h).
void parse_fcb(const char*& pos, uint8_t* fcb) {
    uint32_t si = near(pos);
    uint32_t di = near(fcb);
    uint16_t ax = 0x2901;
    asm volatile("int $0x21" : "+a"(ax), "+S"(si), "+D"(di) : : "memory", "cc");
    pos = reinterpret_cast<const char*>(si);
}

// The environment block: every entry with its NUL, then the NUL that ends
// the list (an empty list is two NULs). DOS adds the count word and the
// program's name to its copy for the program.
unsigned env_block_size() {
    char* const* vec = rt_common::env_vector();
    unsigned total = 1;
    for (int i = 0; vec[i]; ++i)
        total += unsigned(strlen(vec[i])) + 1;
    return total < 2 ? 2 : total;
}

void env_block_write(uint16_t seg, uint16_t off) {
    char* const* vec = rt_common::env_vector();
    const uint16_t start = off;
    for (int i = 0; vec[i]; ++i) {
        const unsigned n = unsigned(strlen(vec[i])) + 1;
        rt_dos::far_write(seg, off, vec[i], n);
        off = uint16_t(off + n);
    }
    const char zeros[2] = {0, 0};
    rt_dos::far_write(seg, off, zeros, off != start ? 1 : 2);
}

constexpr unsigned max_env_block = 0x7fff; // what DOS copies for a program

// The environment as a block in memory of its own (DOS function 48h); 0 when
// that cannot be had (the error set).
uint16_t make_env_block() {
    const unsigned total = env_block_size();
    if (total > max_env_block) {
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
    env_block_write(r.ax, 0);
    return r.ax;
}

// DOS returns an error code in AX when the block cannot be freed.
void free_block(uint16_t seg) {
    uint16_t ax = 0x4900;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax)
                 : "r"(seg)
                 : "memory", "cc");
}

// Runs the program beside the whole interpreter: spawnv's result.
int run_resident(const char* name, char* tail, uint8_t (*fcb)[fcb_size]) {
    const uint16_t env = make_env_block();
    if (!env)
        return -1;
    const uint16_t cs = rt_dos::own_segment();
    ExecBlock block = {env, near(tail), cs, near(fcb[0]), cs, near(fcb[1]), cs};
    dos_found_vectors(); // the program gets Ctrl-C and critical errors as DOS handles them
    const int r = dos_exec(name, &block);
    dos_own_vectors();
    free_block(env);
    if (r < 0) {
        rt_dos::set_error(-r);
        return -1;
    }
    Regs w{};
    w.ax = 0x4d00; // read once: DOS may clear it
    rt_dos::int21(w);
    return exit_status(w.ax);
}

// ---- Swapping out -------------------------------------------------------------------
constexpr char swap_variable[] = "CORVSWAP";
constexpr unsigned resident_stack = 512; // above the launch record's copy
// Below this frame, what the swap's own calls may take of the stack.
constexpr unsigned stack_margin = 1024;

// XMS: the image and a second copy of it, which it is compared with when it
// is back; sp is a little above the depth from which the stack is saved.
int via_xms(uint32_t sp) {
    // Where the copy is compared, a piece at a time: what lies between the
    // heap's top and the stack that is saved, which nothing uses.
    const uint32_t scratch_end = sp - 1024;
    if (scratch_end < dos_swap_heap_top + 1024)
        return swap_not_done;
    dos_swap_scratch = uint16_t(dos_swap_heap_top);
    dos_swap_scratch_size = (scratch_end - dos_swap_heap_top) & ~15u;
    const uint32_t image =
        dos_swap_heap_top - near(__resident_end) + dos_swap_stack_top - scratch_end;
    const unsigned kb = (2 * image + 1023) / 1024;
    const uint32_t r = dos_xms(0x0900, kb);
    if ((r & 0xffff) != 1)
        return swap_not_done;
    dos_swap_mode = swap_xms;
    dos_swap_handle = uint16_t(r >> 16);
    const int result = dos_swap_exec();
    dos_xms(0x0a00, dos_swap_handle);
    return result;
}

// A file of a unique name (DOS function 5Ah) in the directory, deleted when
// the image is back; a swap that cannot be had there is reported.
int via_file(const char* dir) {
    int result = swap_not_done;
    rt_dos::release_files();
    const int handle = rt_dos::dos_create_unique(dir, dos_swap_name);
    if (handle >= 0) {
        dos_swap_mode = swap_file;
        dos_swap_handle = uint16_t(handle);
        result = dos_swap_exec();
        rt_dos::dos_call_name(0x4100, dos_swap_name);
        if (result == swap_not_done)
            rt_dos::set_error(dos_swap_result);
    }
    if (result == swap_not_done) {
        char text[96] = "Cannot swap to ";
        strncat(text, dir, sizeof text - strlen(text) - 1);
        rt::perror(text);
    }
    return result;
}

// Runs the program with the interpreter swapped out. True when it ran or
// could not be started (status: spawnv's result); false when no swap could
// be had and nothing was run.
bool run_swapped(const char* name, const char* tail, uint8_t (*fcb)[fcb_size], int& status) {
    const char* dir = rt::getenv(swap_variable);
    const bool to_file = dir && *dir;
    if (!dos_xms_entry && !to_file)
        return false;

    // The launch record, laid out as its copy will lie right above the
    // resident part: the environment block (on a paragraph), the command
    // tail, the FCBs, the program's name.
    const unsigned env = env_block_size();
    if (env > max_env_block)
        return false; // refused as without a swap
    const unsigned env_part = (env + 15) & ~15u;
    const unsigned name_size = unsigned(strlen(name)) + 1;
    const unsigned size = (env_part + tail_size + 2 * fcb_size + name_size + 15) & ~15u;
    // The record is built where it costs the heap nothing, between the
    // heap's last block and the stack (which the swap does not save), else
    // in the heap. A large environment may find room in neither: that is
    // said once, and the program runs beside the interpreter.
    if (rt_dos::keep_stack_marks)
        rt_dos::keep_stack_mark(); // the record may lie where the stack was painted
    uint32_t sp;
    asm("movl %%esp, %0" : "=r"(sp));
    const unsigned gap = (near(rt_dos::heap_top()) + 15u) & ~15u;
    char* record = reinterpret_cast<char*>(gap);
    char* held = nullptr;
    if (gap + size + stack_margin > sp)
        record = held = static_cast<char*>(rt::malloc(size));
    if (!record) {
        static bool said = false;
        if (!said) {
            said = true;
            rt_dos::set_error(rt_dos::error_no_memory);
            rt::perror("Cannot swap CORVEL out");
        }
        return false;
    }
    const uint16_t cs = rt_dos::own_segment();
    const uint16_t base = near(__resident_end);
    env_block_write(cs, near(record));
    char* p = record + env_part;
    memcpy(p, tail, tail_size);
    memcpy(p + tail_size, fcb[0], fcb_size);
    memcpy(p + tail_size + fcb_size, fcb[1], fcb_size);
    memcpy(p + tail_size + 2 * fcb_size, name, name_size);
    const uint16_t at = uint16_t(base + env_part);
    dos_swap_block = ExecBlock{uint16_t(cs + base / 16),
                               at,
                               cs,
                               uint16_t(at + tail_size),
                               cs,
                               uint16_t(at + tail_size + fcb_size),
                               cs};
    dos_swap_program = uint16_t(at + tail_size + 2 * fcb_size);
    dos_swap_record = near(record);
    dos_swap_record_size = uint16_t(size);
    const unsigned keep_top = base + size + resident_stack;
    dos_swap_sp = uint16_t(keep_top);
    dos_swap_keep = uint16_t(keep_top / 16);
    dos_swap_heap_top = (near(rt_dos::heap_top()) + 15u) & ~15u;
    dos_swap_stack_top = near(rt_dos::stack_ceiling());
    dos_swap_paras = uint16_t((dos_swap_stack_top + 15) / 16);

    // The resident stack must lie below the stack that is saved, which
    // starts a little below this frame.
    int result = swap_not_done;
    if (keep_top + stack_margin <= sp) {
        if (dos_xms_entry)
            result = via_xms(sp);
        if (result == swap_not_done && to_file)
            result = via_file(dir);
    }
    if (rt_dos::keep_stack_marks)
        rt_dos::repaint_stack();
    rt::free(held);
    if (result == swap_not_done)
        return false;
    if (result == swap_exec_failed) {
        rt_dos::set_error(dos_swap_result);
        status = -1;
    } else {
        status = exit_status(dos_swap_result);
    }
    return true;
}

// CORVSWAP in the inherited environment, with a value.
bool swap_dir_inherited() {
    const uint16_t seg = rt_dos::env_segment();
    char entry[sizeof swap_variable + 1]; // the name, '=', the value's first byte
    for (unsigned off = 0; seg && off < 0x7f00;) {
        rt_dos::far_read(entry, seg, uint16_t(off), sizeof entry);
        if (!entry[0])
            break;
        if (memcmp(entry, swap_variable, sizeof swap_variable - 1) == 0 &&
            entry[sizeof swap_variable - 1] == '=')
            return entry[sizeof swap_variable] != 0;
        while (rt_dos::far_peek(seg, uint16_t(off++))) {
        }
    }
    return false;
}

} // namespace

// Called by the layout choice at start, before the static constructors.
extern "C" bool dos_swap_possible() {
    return dos_xms_find() || swap_dir_inherited();
}

namespace rt_dos {

void install_break_handlers() {
    dos_found23 = get_vector(0x23);
    dos_found24 = get_vector(0x24);
    dos_own_vectors();
    handlers_on = true;
}

void restore_break_handlers() {
    if (handlers_on)
        dos_found_vectors();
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
    char tail[tail_size];
    memset(tail, 0, sizeof tail);
    int t = 1;
    if (len > 0 && len < max_tail)
        tail[t++] = ' ';
    memcpy(tail + t, text, size_t(len));
    t += len;
    tail[0] = char(t - 1);
    tail[t] = '\r';

    uint8_t fcb[2][fcb_size];
    memset(fcb, 0, sizeof fcb);
    tail[t] = 0;
    const char* pos = tail + 1;
    parse_fcb(pos, fcb[0]);
    parse_fcb(pos, fcb[1]);
    tail[t] = '\r';

    rt_common::flush_stdout();
    int status;
    if (run_swapped(name, tail, fcb, status))
        return status;
    return run_resident(name, tail, fcb);
}

} // namespace rt
