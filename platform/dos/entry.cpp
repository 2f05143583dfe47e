// The program's entry on DOS (called by crt0 once memory, .bss and the static
// constructors are set up), the argument vector, and the end.
//
// Built with CORVEL_DOS_MEASURE (CORVMEAS.COM), the end also appends the stack
// and heap high-water marks to \CORVMEAS.LOG on the drive it started from.
#include "dosapi.h"
#include "rtcommon.h"

namespace {

constexpr int max_args = 64;
char* args[max_args + 1];
int arg_count = 0;

char own_path[128];
char words[130]; // the tail's words, each closed by a NUL

void add_arg(char* a) {
    if (arg_count < max_args)
        args[arg_count++] = a;
}

// The program's own path, which DOS 3 and later put after the environment
// block, written the DOS way (COMSPEC has it): upper case, with backslashes.
void read_own_path() {
    const uint16_t seg = rt_dos::env_segment();
    int n = 0;
    if (seg) {
        uint16_t off = 0;
        while (off < 0x7ffe &&
               (rt_dos::far_peek(seg, off) || rt_dos::far_peek(seg, uint16_t(off + 1))))
            ++off;
        off = uint16_t(off + 2); // the two NULs
        if (rt_dos::far_peekw(seg, off) >= 1) {
            off = uint16_t(off + 2);
            for (; n < int(sizeof own_path) - 1; ++n) {
                const char c = char(rt_dos::far_peek(seg, uint16_t(off + n)));
                if (!c)
                    break;
                own_path[n] = c == '/' ? '\\' : rt::to_upper(c);
            }
        }
    }
    if (n == 0) {
        static const char fallback[] = "CORVEL.COM";
        memcpy(own_path, fallback, sizeof fallback);
        n = sizeof fallback - 1;
    }
    own_path[n] = 0;
}

// Adds the names that a word with * or ? matches, each with the word's
// directory part; the word itself when nothing matches.
void add_expanded(char* word) {
    if (!strpbrk(word, "*?")) {
        add_arg(word);
        return;
    }
    const int dir_len = int(rt_dos::last_component(word) - word);
    rt_dos::FindData dta;
    bool any = false;
    for (int r = rt_dos::dos_find_first(word, 0, dta); r == 0; r = rt_dos::dos_find_next(dta)) {
        const int n = int(strlen(dta.name));
        char* a = static_cast<char*>(rt::malloc(size_t(dir_len + n + 1)));
        if (!a || arg_count >= max_args) {
            rt::free(a);
            break;
        }
        memcpy(a, word, size_t(dir_len));
        for (int i = 0; i <= n; ++i)
            a[dir_len + i] = rt::to_lower(dta.name[i]);
        add_arg(a);
        any = true;
    }
    if (!any)
        add_arg(word);
}

// The command tail split into words at blanks and tabs; double quotes group
// blanks into a word and are removed, and a word with quotes is never
// expanded. The tail is copied first: a file search may overwrite PSP:80h.
void read_tail() {
    const uint8_t* psp = rt_dos::psp();
    int len = psp[0x80];
    if (len > 127)
        len = 127;
    char tail[128];
    memcpy(tail, psp + 0x81, size_t(len));
    tail[len] = 0;
    for (int i = 0; i < len; ++i)
        if (tail[i] == '\r')
            tail[i] = 0;

    struct Word {
        int start;
        bool quoted;
    } found[max_args];
    int count = 0;
    int w = 0;
    const char* p = tail;
    while (*p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        const int start = w;
        bool quoted = false, in_quotes = false;
        for (; *p && (in_quotes || (*p != ' ' && *p != '\t')); ++p) {
            if (*p == '"') {
                in_quotes = !in_quotes;
                quoted = true;
                continue;
            }
            words[w++] = *p;
        }
        words[w++] = 0;
        if (count < max_args)
            found[count++] = Word{start, quoted};
    }
    for (int i = 0; i < count; ++i) {
        char* word = words + found[i].start;
        if (found[i].quoted)
            add_arg(word);
        else
            add_expanded(word);
    }
}

#ifdef CORVEL_DOS_MEASURE
char measure_log[] = "\\CORVMEAS.LOG";

void put_num(char*& p, unsigned v) {
    char d[12];
    char* const end = d + sizeof d;
    for (const char* q = rt_common::put_digits(end, v, 10); q < end; ++q)
        *p++ = *q;
}

// One line: "stack N heap N", appended with open, seek to the end, write.
void report_use() {
    char line[48];
    char* p = line;
    memcpy(p, "stack ", 6);
    p += 6;
    put_num(p, rt_dos::stack_high_water());
    memcpy(p, " heap ", 6);
    p += 6;
    put_num(p, rt_dos::heap_high_water());
    *p++ = '\r';
    *p++ = '\n';
    rt_dos::Regs r{};
    r.ax = 0x3d01; // open for writing
    r.dx = rt_dos::near(measure_log);
    rt_dos::int21(r);
    if (r.carry) {
        r = rt_dos::Regs{};
        r.ax = 0x3c00; // create
        r.dx = rt_dos::near(measure_log);
        rt_dos::int21(r);
        if (r.carry)
            return;
    }
    const int h = r.ax;
    rt_dos::dos_seek(h, 0, 2);
    rt_dos::dos_write(h, line, unsigned(p - line));
    rt_dos::dos_close(h);
}
#endif

#ifdef CORVEL_DOS_FAULTS
// CORVFAIL=N in the environment makes the N-th allocation of the run fail,
// "N+" that one and every later one; the end then writes "[allocations N]"
// to standard error. CORVEL_FAIL_WRITE=N makes the disk full for the file
// commands once they have written N bytes.
bool fault_run = false;

long number(const char*& v) {
    long n = 0;
    for (; *v >= '0' && *v <= '9'; ++v)
        n = n * 10 + (*v - '0');
    return n;
}

void arm_faults() {
    if (const char* w = rt::getenv("CORVEL_FAIL_WRITE"))
        rt_dos::fail_writes(number(w));
    const char* v = rt::getenv("CORVFAIL");
    if (!v)
        return;
    fault_run = true;
    const long n = number(v);
    rt_dos::fail_allocations(n, *v == '+');
}
#endif

} // namespace

namespace rt_dos {

void terminate(int status) {
    status = rt_common::exit_status(status);
#ifdef CORVEL_DOS_FAULTS
    if (fault_run)
        rt::fprintf(rt::std_err(), "[allocations %ld]\n", allocations());
#endif
    console_restore();
#ifdef CORVEL_DOS_MEASURE
    report_use();
#endif
    restore_break_handlers();
    Regs r{};
    r.ax = uint16_t(0x4c00 | (status & 0xff));
    int21(r);
    for (;;) {
    }
}

} // namespace rt_dos

extern "C" void dos_start() {
#ifdef CORVEL_DOS_MEASURE
    rt_dos::keep_stack_marks = true;
#endif
    rt_dos::install_break_handlers();
    rt_dos::console_init();
    read_own_path();
    add_arg(own_path);
    read_tail();
    rt_dos::env_import();
#ifdef CORVEL_DOS_FAULTS
    arm_faults();
#endif
    args[arg_count] = nullptr;
    rt_dos::terminate(corvel_main(arg_count, args));
}
