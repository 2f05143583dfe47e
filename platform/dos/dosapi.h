// The DOS and BIOS services that the DOS runtime layer uses, and the internal
// interface between its files. Everything runs in one 64 KiB segment (the tiny
// model): near pointers are offsets from DS = CS = the PSP segment.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace rt_dos {

// Registers in and out of a software interrupt. `carry` is the carry flag
// after the call, the error flag of most DOS functions.
struct Regs {
    uint16_t ax, bx, cx, dx, si, di;
    bool carry;
};
void int21(Regs& r);
void int10(Regs& r);
void int16(Regs& r);
// ES as the last of these calls left it (DOS returns far pointers in ES:BX).
extern "C" uint16_t dos_int_es;

// Far memory: the environment block, the BIOS data area, the screen.
void far_read(void* dst, uint16_t seg, uint16_t off, size_t n);
void far_write(uint16_t seg, uint16_t off, const void* src, size_t n);
uint8_t far_peek(uint16_t seg, uint16_t off);
uint16_t far_peekw(uint16_t seg, uint16_t off);
uint16_t own_segment(); // CS = DS = SS = the PSP

// The 16-bit offset of a near pointer (its upper half is always zero here).
inline uint16_t near(const void* p) {
    return uint16_t(reinterpret_cast<uintptr_t>(p));
}

// The PSP at DS:0, reached through a linker symbol.
uint8_t* psp();

// ---- Files (INT 21h). Names may use '/' or '\\'. ----------------------------
// The bytes of the longest name DOS takes, its NUL included.
constexpr int dos_name_size = 128;
// name with '/' turned into '\\', into out; null (error 3) when it does not fit.
const char* dos_name(const char* name, char* out, int size);
// Results are >= 0, or minus the DOS error code.
int dos_open(const char* name); // read only
int dos_read(int h, void* buf, unsigned n);
int dos_write(int h, const void* buf, unsigned n);
// dos_write for the file commands; in the fault build (CORVFAIL.COM) the disk
// is full after the bytes that CORVEL_FAIL_WRITE=N in its environment gives.
int dos_file_write(int h, const void* buf, unsigned n);
long dos_seek(int h, long offset, int whence);
int dos_close(int h);
int dos_device_info(int h);           // IOCTL 4400h
bool is_console_in(int h);            // a device with the console-input bit
bool is_console_out(int h);           // a device with the console-output bit
int dos_attributes(const char* name); // 4300h: the attribute byte, or -error
constexpr int attr_directory = 0x10;
// Function ax (CX = cx) on name at DS:DX: AX, or -error.
int dos_call_name(uint16_t ax, const char* name, uint16_t cx = 0);
// Function ax with BX = bx, CX = cx (a handle's call): AX, or -error.
int dos_handle_call(uint16_t ax, int bx, int cx = 0);
// A file of a unique name (function 5Ah) made in the directory dir, open:
// its handle, and its full name in name (unique_name_size bytes), or -error
// (name empty). A relative dir is made absolute first (function 60h): a
// program may change the working directory before the file is used again.
constexpr int unique_name_size = 80;
int dos_create_unique(const char* dir, char* name);

// The DTA layout of find first/next.
struct __attribute__((packed)) FindData {
    uint8_t reserved[21];
    uint8_t attr;
    uint16_t time, date;
    uint32_t size;
    char name[13];
};
// Find first (with attr) then next, through a DTA of our own; 0 or -error.
int dos_find_first(const char* pattern, int attr, FindData& dta);
int dos_find_next(FindData& dta);

// The last DOS error code, for perror; two codes of our own join DOS's.
extern int last_error;
constexpr int error_bad_function = 1;
constexpr int error_no_file = 2;
constexpr int error_no_path = 3;
constexpr int error_denied = 5;
constexpr int error_no_memory = 8;
constexpr int error_bad_environment = 10;
constexpr int error_too_long = 0x100; // parameter text longer than a command tail
constexpr int error_script = 0x101;   // a script given to the program start
void set_error(int code);
// INT 21h function ax with DS:DX = seg:off, a far pointer (DS is put back).
inline void int21_far(uint16_t ax, uint16_t seg, uint16_t off) {
    asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(ax), "r"(seg), "d"(off)
                 : "memory", "cc");
}

// ---- Between the files of this layer ------------------------------------------
// Every rt:: operation is in the file that the POSIX layer gives it.

// console.cpp -------------------------------------------------------------------
// Called once at start, before anything is written. (The console also supplies
// rt_common::console_write and rt_common::stdout_unbuffered; rt_common holds the
// output buffer, io.cpp its raw writes.)
void console_init();
// At the end: the screen's cursor back to its usual shape.
void console_restore();
// Counts the interrupts rt::interrupted has reported (a pipeline's stage that
// Ctrl-C stopped ends the pipeline).
extern uint8_t interrupts_seen;

// io.cpp ------------------------------------------------------------------------
// The scripts give their DOS handles back (each is reopened at its place when
// it is read again): for a swap file, which needs one.
void release_files();

// fs.cpp ------------------------------------------------------------------------
// The last component of name: what follows its last '\\', '/' or ':'.
const char* last_component(const char* name);
// The last component's extension is one of the first count of
// rt::run_extensions, case aside.
bool has_run_extension(const char* name, int count);

// env.cpp -----------------------------------------------------------------------
// The segment of the inherited environment block (PSP:2Ch), which DOS 3 and
// later close with the program's own path; 0 when there is none.
uint16_t env_segment();
// Fills the runtime's table from the inherited block; called once at start.
void env_import();

// proc.cpp ----------------------------------------------------------------------
// From install to restore, Ctrl-C and Ctrl-Break (INT 23h) only set
// dos_break_flag and a critical error (INT 24h) fails the call at hand; a
// started program gets the vectors that were found.
void install_break_handlers();
void restore_break_handlers();

// entry.cpp ---------------------------------------------------------------------
// Ends the interpreter: flushes output, puts the console and the vectors back.
// (Here, not in proc.cpp as on POSIX: entry.cpp is the one file built apart
// for the measuring build, which reports its marks at the end.)
[[noreturn]] void terminate(int status);

// heap.cpp ----------------------------------------------------------------------
// The end of the highest heap block in use (the free blocks above it given
// back to the open end), and the top of the stack (the layout chosen at
// start).
char* heap_top();
char* stack_ceiling();
// The fault build only (CORVFAIL.COM, made for the tests): counting from the
// next allocation, the n-th fails, and with persist every one after it as
// well; n = 0 fails none. allocations() counts them since.
void fail_allocations(long n, bool persist);
long allocations();
void fail_writes(long bytes); // dosapi.cpp: dos_file_write's full disk
// Stack and heap use, for the measuring build.
unsigned stack_high_water();
unsigned heap_high_water();
// A swap brings back only the stack in use, not the paint below it. Set by the
// measuring build: spawnv then takes the mark before a swap and paints the
// free stack afresh after it.
extern bool keep_stack_marks;
void keep_stack_mark();
void repaint_stack();

} // namespace rt_dos

// The program start's parameter block (DOS function 4B00h).
struct __attribute__((packed)) ExecBlock {
    uint16_t env_seg;
    uint16_t tail_off, tail_seg;
    uint16_t fcb1_off, fcb1_seg;
    uint16_t fcb2_off, fcb2_seg;
};

extern "C" {
int dos_exec(const char* program, void* parameter_block);
[[noreturn]] void dos_start();

// swap.S: the resident part ---------------------------------------------------------
// INT 23h and 24h to the interpreter's handlers, or to the vectors found at
// start (dos_found23, dos_found24: offset in the low half, segment above).
void dos_own_vectors();
void dos_found_vectors();
extern uint32_t dos_found23, dos_found24;
// Set by the interpreter's INT 23h handler, and by spawnv for a program that
// Ctrl-C ended; rt::interrupted reads and clears it.
extern volatile uint8_t dos_break_flag;
// The XMS driver's entry (offset, segment; 0 when there is none), which
// dos_xms_find looks for (true when found), and a call of it: AX in the low
// half of the result, DX in the high half.
extern uint32_t dos_xms_entry;
bool dos_xms_find();
uint32_t dos_xms(unsigned ax, unsigned dx);

// Runs the program of the launch record with the interpreter swapped out. Set
// before the call:
//   dos_swap_mode, dos_swap_handle: the medium (an XMS block, or the file
//     dos_swap_name, created and open; it is closed while the program runs,
//     read back by name and left for the caller to delete);
//   dos_swap_heap_top, dos_swap_stack_top: the end of what is saved from the
//     bottom up (paragraph-aligned, at least the heap's top) and the top of
//     the stack, from whose current depth up the stack is saved;
//   dos_swap_paras: the memory block's whole size, in paragraphs;
//   dos_swap_record, dos_swap_record_size: the launch record in the heap,
//     copied to __resident_end before the start; dos_swap_block and
//     dos_swap_program (the name's offset) as they are after that copy;
//   dos_swap_sp, dos_swap_keep: the top of the resident stack above the
//     record's copy, and the paragraphs kept (up to that top);
//   XMS: dos_swap_scratch, dos_swap_scratch_size: memory of the segment that
//     is not saved (above the heap's top, below the stack that is), where the
//     image back from XMS is compared with its second copy. The XMS block
//     holds twice the image.
// To a file, the image is checked against its checksum instead.
// Returns dos_swap_status; dos_swap_result holds the word of DOS function
// 4Dh after swap_ran, the DOS error code after swap_exec_failed, and after
// swap_not_done the error that stopped the save to a file (nothing was run,
// the interpreter is as it was). It does not return when the image cannot be
// brought back: it says so and ends the program.
constexpr uint8_t swap_xms = 1, swap_file = 2;
constexpr int swap_ran = 0, swap_exec_failed = 1, swap_not_done = 2;
int dos_swap_exec();
extern uint8_t dos_swap_mode, dos_swap_status;
extern uint16_t dos_swap_handle, dos_swap_result;
extern char dos_swap_name[rt_dos::unique_name_size];
extern uint32_t dos_swap_heap_top, dos_swap_stack_top;
extern uint16_t dos_swap_paras, dos_swap_record, dos_swap_record_size, dos_swap_program;
extern uint16_t dos_swap_sp, dos_swap_keep, dos_swap_scratch;
extern uint32_t dos_swap_scratch_size;
extern ExecBlock dos_swap_block;
// The PSP and the resident part end here, on a paragraph.
extern char __resident_end[];
}
