// File names and file tests, and the working directory and drive.
#include "dosapi.h"
#include "rtcommon.h"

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
    for (int i = 0; dot && i < count; ++i)
        if (rt::equal_blind(dot, rt::run_extensions[i]))
            return true;
    return false;
}

} // namespace rt_dos

namespace rt {

using rt_dos::near;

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

namespace {
// The directory of drive number (1 for A:, 0 for the current one), whose
// letter is given, as "d:/dir" in lower case with forward slashes.
char* drive_directory(int number, char letter, char* buf, int size) {
    if (!buf || size < 4)
        return nullptr;
    char dir[68];
    if (rt_dos::dos_call_sidi(0x4700, 0, 0, uint16_t(number), near(dir), 0) < 0)
        return nullptr;
    dir[sizeof dir - 1] = 0;
    const int n = int(strlen(dir));
    if (3 + n >= size)
        return nullptr;
    buf[0] = rt::to_lower(letter);
    buf[1] = ':';
    buf[2] = '/';
    for (int i = 0; i <= n; ++i)
        buf[3 + i] = dir[i] == '\\' ? '/' : rt::to_lower(dir[i]);
    return buf;
}

int current_drive() {
    return rt_dos::dos_call(0x1900) & 0xff; // 0 for A:
}

bool is_drive_letter(char c) {
    c = rt::to_lower(c);
    return c >= 'a' && c <= 'z';
}

// "." and "..", which find first gives for a pattern in a subdirectory.
bool is_dot_entry(const char* name) {
    return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]));
}

// The drive of letter is there and has a disk in it: function 36h reads the
// disk, and fails for a drive with none (its critical error is failed), which
// DOS would still make the current drive.
bool drive_ready(char letter) {
    if (!is_drive_letter(letter))
        return false;
    uint16_t ax = 0x3600;
    uint16_t dx = uint16_t(rt::to_lower(letter) - 'a' + 1);
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx) : : "bx", "cx", "cc", "memory");
    return ax != 0xffff;
}

} // namespace

char* getcwd(char* buf, int size) {
    return drive_directory(0, char('a' + current_drive()), buf, size);
}

char* getdcwd(char letter, char* buf, int size) {
    if (!drive_ready(letter))
        return nullptr;
    return drive_directory(rt::to_lower(letter) - 'a' + 1, letter, buf, size);
}

int set_drive(char letter) {
    if (!drive_ready(letter))
        return -1;
    const int number = rt::to_lower(letter) - 'a';
    rt_dos::dos_call(0x0e00, 0, 0, uint16_t(number));
    // 0Eh reports nothing of its own; a drive that does not exist stays unselected.
    return current_drive() == number ? 0 : -1;
}

int chdir(const char* path) {
    if (!path || !*path)
        return -1;
    return rt_dos::dos_call_name(0x3b00, path) < 0 ? -1 : 0;
}

// Directories, hidden and system files count too. The attribute call sees no
// device: one opens, in every directory that exists ("d\\nul", the DOS way to
// ask whether a directory exists).
bool exist(const char* name) {
    if (!name || !*name)
        return false;
    if (!strpbrk(rt_dos::last_component(name), "*?")) {
        if (rt_dos::dos_attributes(name) >= 0)
            return true;
        const int handle = rt_dos::dos_open(name);
        if (handle < 0)
            return false;
        rt_dos::dos_close(handle);
        return true;
    }
    constexpr int attr_hidden_system_directory = 0x16;
    rt_dos::FindData dta;
    for (int r = rt_dos::dos_find_first(name, attr_hidden_system_directory, dta); r == 0;
         r = rt_dos::dos_find_next(dta))
        if (!is_dot_entry(dta.name))
            return true;
    return false;
}

bool is_native_program(const char*) {
    return false;
}

int find_runnable(char* name, int size, const char* const exts[], int count, bool then_native) {
    return rt_common::first_runnable(name, size, exts, count, then_native);
}

// The search of the file commands, for the files alone.
bool each_file(const char* pattern, bool (*take)(void* ctx, const char* name), void* ctx) {
    FileInfo info;
    for (bool more = find_first(pattern, 0, &info); more; more = find_next(&info)) {
        if (!take(ctx, info.name)) {
            find_end();
            break;
        }
    }
    return true;
}

char path_list_separator() {
    return ';';
}

bool lookup_refused(const char*) {
    return false;
}

} // namespace rt
