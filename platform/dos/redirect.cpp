// Redirections of standard input, output and error, and pipelines through
// temporary files.
//
// A redirection opens the file (inheritable, so that a program gets it as its
// handle), keeps a copy of the handle's earlier self (function 45h) and puts
// the file in its place (46h). A pipeline runs its stages one after the
// other: each one's output goes to a file of a unique name (5Ah) in the
// directory TEMP names, else in the current one, which the next stage reads
// and which is deleted once it has been read; what is left when the pipeline
// stops early is deleted at its end.
#include "dosapi.h"
#include "rtcommon.h"

namespace {

// handle refers to what h refers to from now on: the copy of its earlier
// self, or -1 (the error set, nothing changed).
int move(int handle, int h) {
    rt_common::flush_stdout();
    const int saved = rt_dos::dos_call(0x4500, uint16_t(handle));
    if (saved < 0)
        return -1;
    if (rt_dos::dos_call(0x4600, uint16_t(h), uint16_t(handle)) < 0) {
        rt_dos::dos_close(saved);
        return -1;
    }
    rt_common::handle_moved(handle, 1);
    return saved;
}

void remove_file(const char* name) {
    rt_dos::dos_call_name(0x4100, name);
}

} // namespace

namespace rt {

int redirect(int handle, const char* name, int how, bool* created) {
    *created = false;
    if (const char* device = rt_common::device_name(name))
        name = device;
    const bool write = how != open_read;
    int h = rt_dos::dos_call_name(uint16_t(0x3d00 + write), name);
    if (write && h == -rt_dos::error_no_file) {
        h = rt_dos::dos_call_name(0x5b00, name); // made new
        *created = h >= 0;
    } else if (write && h >= 0) {
        // Writing nothing ends the file there; appending starts at its end.
        if (how == open_write)
            rt_dos::dos_write(h, "", 0);
        else
            rt_dos::dos_seek(h, 0, 2);
    }
    if (h < 0)
        return !write && (h == -rt_dos::error_no_file || h == -rt_dos::error_no_path) ? not_found
                                                                                      : -1;
    const int saved = move(handle, h);
    rt_dos::dos_close(h);
    if (saved < 0 && *created) {
        remove_file(name);
        *created = false;
    }
    return saved;
}

int redirect_to(int handle, int to) {
    return move(handle, to);
}

void unredirect(int handle, int saved, const char* remove) {
    rt_common::flush_stdout();
    rt_dos::dos_call(0x4600, uint16_t(saved), uint16_t(handle));
    rt_dos::dos_close(saved);
    rt_common::handle_moved(handle, -1);
    if (remove)
        remove_file(remove);
}

} // namespace rt

struct rt::Pipeline {
    // The file the stage reads (the one before wrote it) and the one it
    // writes, by turns; empty: none.
    char file[2][rt_dos::unique_name_size];
    int saved[2]; // standard input and output as before the stage, or -1
    uint8_t reading;
    uint8_t interrupts; // rt_dos::interrupts_seen when the stage began
};

namespace {

void restore(rt::Pipeline* p) {
    for (int h = 0; h < 2; ++h)
        if (p->saved[h] >= 0)
            rt::unredirect(h, p->saved[h], nullptr);
    p->saved[0] = p->saved[1] = -1;
}

} // namespace

namespace rt {

Pipeline* pipeline_open(Stream*) {
    Pipeline* p = static_cast<Pipeline*>(rt::malloc(sizeof(Pipeline)));
    if (!p) {
        rt_dos::set_error(rt_dos::error_no_memory);
        return nullptr;
    }
    memset(p, 0, sizeof *p);
    p->saved[0] = p->saved[1] = -1;
    return p;
}

int pipeline_stage(Pipeline* p, bool last) {
    p->interrupts = rt_dos::interrupts_seen;
    const char* in = p->file[p->reading];
    bool made;
    if (*in && (p->saved[0] = redirect(0, in, open_read, &made)) < 0)
        return -1;
    if (last)
        return 1;
    const char* dir = getenv("TEMP");
    const int h = rt_dos::dos_create_unique(dir && *dir ? dir : ".", p->file[p->reading ^ 1]);
    if (h < 0)
        return -1;
    p->saved[1] = move(1, h);
    rt_dos::dos_close(h);
    return p->saved[1] < 0 ? -1 : 1;
}

bool pipeline_stage_done(Pipeline* p, int) {
    restore(p);
    char* in = p->file[p->reading];
    if (*in)
        remove_file(in);
    *in = 0;
    p->reading ^= 1;
    // Ctrl-C ended a program of the stage (the flag stays for the loop that
    // asks next), or the scripts have seen one meanwhile.
    return !dos_break_flag && p->interrupts == rt_dos::interrupts_seen;
}

int pipeline_close(Pipeline* p, int status) {
    restore(p);
    for (const char* f : p->file)
        if (*f)
            remove_file(f);
    rt::free(p);
    return status;
}

} // namespace rt
