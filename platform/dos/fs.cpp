// File names and file tests, and the working directory.
#include "dosapi.h"
#include "rt.h"

namespace rt_dos {

const char* last_component(const char* name) {
    const char* last = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            last = p + 1;
    return last;
}

bool has_run_extension(const char* name, int count) {
    const char* last = last_component(name);
    while (*last == '.')
        ++last; // leading dots belong to the name
    const char* dot = strrchr(last, '.');
    char ext[8];
    int n = 0;
    if (dot)
        for (; dot[n] && n < int(sizeof ext) - 1; ++n)
            ext[n] = rt::to_lower(dot[n]);
    ext[n] = 0;
    for (int i = 0; i < count; ++i)
        if (strcmp(ext, rt::run_extensions[i]) == 0)
            return true;
    return false;
}

} // namespace rt_dos

namespace rt {

using rt_dos::near;
using rt_dos::Regs;

int access(const char* path, int mode) {
    if (!path || !*path || strpbrk(path, "*?")) {
        rt_dos::set_error(rt_dos::error_no_file);
        return -1;
    }
    const int attr = rt_dos::dos_attributes(path);
    if (attr < 0)
        return -1;
    if (mode != exec_ok || (attr & rt_dos::attr_directory) ||
        rt_dos::has_run_extension(path, rt::run_extension_count))
        return 0;
    rt_dos::set_error(rt_dos::error_denied);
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

bool is_native_program(const char*) {
    return false;
}

char path_list_separator() {
    return ';';
}

} // namespace rt
