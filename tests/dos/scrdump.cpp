// SCRDUMP.COM JOBFILE: runs one program the way a test case asks and writes
// what the screen showed. The job file has one setting a line:
//   prog C:\CORVEL.COM    the program to start
//   tail /C echo hi       its command tail (without the leading blank)
//   cwd C:\T\C1           the directory (and drive) it starts in
//   in C:\J\C1.KEY        standard input from this file (else the console)
//   out C:\R\C1.OUT       standard output to this new file (else the screen)
//   err C:\R\C1.ERR       standard error to this new file (else the screen)
//   dump C:\R\C1.SCR      where the report goes
//   env NAME=value        one variable of the program's environment (repeatable;
//                         the program gets exactly these)
//   bios 1C0D 0048 ...    key words (scan code and character, hex) put into the
//                         BIOS keyboard buffer before the start (INT 16h/05h)
//   hold 5                handles of NUL the program inherits open, so that it
//                         has so many fewer of its 20 to open files with
// The screen is cleared (video mode 3) first. Afterwards the report holds each
// row of the screen (trailing blanks cut), "#cursor ROW COL" (from 1),
// "#size ROWS COLS" and "#exit CODE TYPE" (from DOS function 4Dh; "#exit -1
// ERROR" when the program could not be started). The drive and directory are put
// back, and keys left in the BIOS buffer are dropped.
#include "dostest.h"

using namespace dostest;

namespace {

// Room for environments larger than the interpreter's whole heap, which a
// case that needs the heap full hands it.
char job[24576];
alignas(16) char env_block[24576];
int env_len = 0;

const char* prog = nullptr;
const char* tail_text = "";
const char* cwd = nullptr;
const char* in_name = nullptr;
const char* out_name = nullptr;
const char* err_name = nullptr;
const char* dump_name = nullptr;
uint16_t bios_keys[16];
int bios_count = 0;
int hold = 0;

void parse_bios(const char* p) {
    while (*p) {
        while (*p == ' ')
            ++p;
        unsigned v = 0;
        bool any = false;
        for (; hex_digit(*p) >= 0; ++p) {
            v = v * 16 + unsigned(hex_digit(*p));
            any = true;
        }
        if (any && bios_count < 16)
            bios_keys[bios_count++] = uint16_t(v);
        if (!any && *p)
            ++p;
    }
}

bool starts(const char* line, const char* key, const char*& value) {
    const size_t n = strlen(key);
    if (strncmp(line, key, n) != 0 || (line[n] != ' ' && line[n] != 0))
        return false;
    value = line[n] ? line + n + 1 : line + n;
    return true;
}

void parse_job() {
    char* p = job;
    while (*p) {
        char* line = p;
        while (*p && *p != '\n' && *p != '\r')
            ++p;
        while (*p == '\n' || *p == '\r')
            *p++ = 0;
        const char* v;
        if (starts(line, "prog", v))
            prog = v;
        else if (starts(line, "tail", v))
            tail_text = v;
        else if (starts(line, "cwd", v))
            cwd = v;
        else if (starts(line, "in", v))
            in_name = v;
        else if (starts(line, "out", v))
            out_name = v;
        else if (starts(line, "err", v))
            err_name = v;
        else if (starts(line, "dump", v))
            dump_name = v;
        else if (starts(line, "bios", v))
            parse_bios(v);
        else if (starts(line, "hold", v))
            for (hold = 0; *v >= '0' && *v <= '9'; ++v)
                hold = hold * 10 + (*v - '0');
        else if (starts(line, "env", v)) {
            const int n = int(strlen(v)) + 1;
            if (env_len + n + 2 < int(sizeof env_block)) {
                memcpy(env_block + env_len, v, size_t(n));
                env_len += n;
            }
        }
    }
    env_block[env_len] = 0;
    env_block[env_len + 1] = 0;
}

// Opened for reading, and passed on to the program (dos_open's handles are not).
int open_inherited(const char* name) {
    Regs r{};
    r.ax = 0x3d00;
    r.dx = near(name);
    int21(r);
    return r.carry ? -1 : r.ax;
}

int create(const char* name) {
    Regs r{};
    r.ax = 0x3c00;
    r.dx = near(name);
    int21(r);
    return r.carry ? -1 : r.ax;
}

void dup2(int from, int to) {
    Regs r{};
    r.ax = 0x4600;
    r.bx = uint16_t(from);
    r.cx = uint16_t(to);
    int21(r);
}

// Puts file `name` (opened or created) in place of handle `std`. The old
// handle is not kept: it is ours alone, and the program started next would
// inherit a copy and have one handle fewer to open files with.
void redirect(int std, const char* name, bool input) {
    const int h = input ? open_inherited(name) : create(name);
    if (h < 0)
        return;
    dup2(h, std);
    dos_close(h);
}

Text<4200> out;

void change_dir(const char* dir) {
    if (dir[0] && dir[1] == ':') {
        Regs r{};
        r.ax = 0x0e00;
        r.dx = uint16_t((dir[0] | 0x20) - 'a');
        int21(r);
    }
    Regs r{};
    r.ax = 0x3b00;
    r.dx = near(dir);
    int21(r);
}

} // namespace

extern "C" void dos_start() {
    // The job file name from the tail.
    const uint8_t* t = psp() + 0x80;
    char name[128];
    int n = 0;
    for (int i = 1; i <= t[0] && t[i] != '\r'; ++i)
        if (t[i] != ' ' && n < 127)
            name[n++] = char(t[i]);
    name[n] = 0;
    const int jh = dos_open(name);
    if (jh < 0) {
        dos_write(1, "SCRDUMP: no job file\r\n", 22);
        Regs r{};
        r.ax = 0x4cff;
        int21(r);
    }
    const int jn = dos_read(jh, job, sizeof job - 1);
    dos_close(jh);
    job[jn > 0 ? jn : 0] = 0;
    parse_job();

    Regs r{};
    r.ax = 0x0003; // text mode 80x25: a clear screen, cursor at 1,1
    int10(r);

    // Where we are, to come back to.
    Regs d{};
    d.ax = 0x1900;
    int21(d);
    const int old_drive = d.ax & 0xff;
    char old_dir[68];
    old_dir[0] = '\\';
    Regs g{};
    g.ax = 0x4700;
    g.si = near(old_dir + 1);
    int21(g);

    if (cwd)
        change_dir(cwd);
    if (in_name)
        redirect(0, in_name, true);
    if (out_name)
        redirect(1, out_name, false);
    if (err_name)
        redirect(2, err_name, false);

    for (int i = 0; i < bios_count; ++i) {
        Regs k{};
        k.ax = 0x0500;
        k.cx = bios_keys[i];
        int16(k);
    }

    char tail[130];
    int tl = int(strlen(tail_text));
    if (tl > 126)
        tl = 126;
    tail[0] = char(tl < 126 ? tl + 1 : tl);
    int tp = 1;
    if (tl < 126)
        tail[tp++] = ' ';
    memcpy(tail + tp, tail_text, size_t(tl));
    tail[tp + tl] = '\r';

    ExecBlock block;
    const uint16_t cs = own_segment();
    block.env_seg = uint16_t(cs + near(env_block) / 16);
    block.tail_off = near(tail);
    block.tail_seg = cs;
    block.fcb1_off = 0x5c;
    block.fcb1_seg = cs;
    block.fcb2_off = 0x6c;
    block.fcb2_seg = cs;

    int held[20];
    for (int i = 0; i < hold && i < 20; ++i)
        held[i] = open_inherited("NUL");
    const int rc = prog ? dos_exec(prog, &block) : -2;
    for (int i = 0; i < hold && i < 20; ++i)
        if (held[i] >= 0)
            dos_close(held[i]);
    int code = -1, type = -rc;
    if (rc == 0) {
        Regs w{};
        w.ax = 0x4d00;
        int21(w);
        code = w.ax & 0xff;
        type = w.ax >> 8;
    }

    Regs sd{};
    sd.ax = 0x0e00;
    sd.dx = uint16_t(old_drive);
    int21(sd);
    change_dir(old_dir);

    // The screen, as the BIOS describes it.
    const int cols = far_peekw(0x40, 0x4a);
    const int rows = far_peek(0x40, 0x84) + 1;
    const uint16_t page_off = far_peekw(0x40, 0x4e);
    const int page = far_peek(0x40, 0x62);
    Regs c{};
    c.ax = 0x0300;
    c.bx = uint16_t(page << 8);
    int10(c);
    for (int y = 0; y < rows && y < 50; ++y) {
        char row[132];
        uint16_t cells[132];
        const int w = cols < 132 ? cols : 132;
        far_read(cells, 0xb800, uint16_t(page_off + y * cols * 2), size_t(w) * 2);
        int len = 0;
        for (int x = 0; x < w; ++x) {
            char ch = char(cells[x] & 0xff);
            row[x] = ch == 0 ? ' ' : ch;
            if (row[x] != ' ')
                len = x + 1;
        }
        out.put(row, len);
        out.put("\r\n");
    }
    out.put("#cursor ");
    out.put_num((c.dx >> 8) + 1);
    out.put(" ");
    out.put_num((c.dx & 0xff) + 1);
    out.put("\r\n#size ");
    out.put_num(rows);
    out.put(" ");
    out.put_num(cols);
    out.put("\r\n#exit ");
    out.put_num(code);
    out.put(" ");
    out.put_num(type);
    out.put("\r\n");

    // Keys the program left unread must not reach the next one.
    for (;;) {
        // The BIOS data area: buffer head == tail means empty.
        if (far_peekw(0x40, 0x1a) == far_peekw(0x40, 0x1c))
            break;
        Regs s{};
        s.ax = 0x1000;
        int16(s);
    }

    if (dump_name) {
        const int h = create(dump_name);
        if (h >= 0) {
            dos_write(h, out.text, unsigned(out.used));
            dos_close(h);
        }
    }
    exit_with(code);
}
