// File names: DOS spellings mapped onto the system's names, file tests, and
// the working directory.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.h"
#include "rt.h"

namespace {

// Replaces out[start, start+n) by the spelling of the entry of the directory
// out[0, start) that matches it without regard to case: the first such entry
// in byte order (an exact spelling was already looked for). false when none.
bool match_component(char* out, size_t start, size_t n) {
    const char saved = out[start];
    out[start] = 0;
    DIR* d = ::opendir(start ? out : ".");
    out[start] = saved;
    if (!d)
        return false;
    char best[NAME_MAX + 1];
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
        if (strlen(e->d_name) != n || !rt::equal_blind(e->d_name, out + start, n))
            continue;
        if (!found || strcmp(e->d_name, best) < 0) {
            memcpy(best, e->d_name, n + 1);
            found = true;
        }
    }
    ::closedir(d);
    if (found)
        memcpy(out + start, best, n);
    return found;
}

bool exists(const char* p) {
    struct stat st;
    return ::lstat(p, &st) == 0;
}

// name against a pattern of * (any run) and ? (one character), case-blind.
bool wild_match(const char* pattern, const char* name) {
    const char* star = nullptr; // the last * seen, and where its run ends
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && rt::to_lower(*pattern) == rt::to_lower(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1; // the * takes one more character
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return !*pattern;
}

bool has_run_extension(const char* path) {
    const size_t n = strlen(path);
    for (const char* e : rt::run_extensions)
        if (n >= 4 && memcmp(path + n - 4, e, 4) == 0)
            return true;
    return false;
}

} // namespace

namespace rt_posix {

bool resolve_name(const char* name, char* out, size_t size) {
    const size_t n = strlen(name);
    if (n >= size || n >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (size_t i = 0; i <= n; ++i)
        out[i] = name[i] == '\\' ? '/' : name[i];
    if (n == 0 || exists(out) || errno != ENOENT)
        return true;

    // Walk the components: each one that does not exist as written takes the
    // spelling of a directory entry that matches it without regard to case.
    // Matches have the same length, so the name keeps its size.
    size_t i = 0;
    while (i < n) {
        while (i < n && out[i] == '/')
            ++i;
        size_t j = i;
        while (j < n && out[j] != '/')
            ++j;
        if (j == i)
            break;
        const char saved = out[j];
        out[j] = 0;
        const bool ok = exists(out) || (errno == ENOENT && match_component(out, i, j - i));
        out[j] = saved;
        if (!ok)
            break; // the rest stays as written; the system call reports it
        i = j;
    }
    return true;
}

} // namespace rt_posix

namespace rt {

int access(const char* path, int mode) {
    char real[PATH_MAX];
    if (!path || !rt_posix::resolve_name(path, real, sizeof real))
        return -1;
    struct stat st;
    if (::stat(real, &st) < 0)
        return -1;
    if (mode != exec_ok || S_ISDIR(st.st_mode) || has_run_extension(path))
        return 0;
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return 0;
    errno = EACCES;
    return -1;
}

bool is_native_program(const char* path) {
    char real[PATH_MAX];
    struct stat st;
    // Only a regular file is opened: opening a FIFO or a device could block
    // or act on it.
    if (!path || !*path || !rt_posix::resolve_name(path, real, sizeof real) ||
        ::stat(real, &st) < 0 || !S_ISREG(st.st_mode) ||
        !(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return false;
    const int fd = ::open(real, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    char head[4];
    ssize_t n;
    do
        n = ::read(fd, head, sizeof head);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    return (n >= 2 && head[0] == '#' && head[1] == '!') ||
           (n == 4 && memcmp(head, "\177ELF", 4) == 0);
}

char* getcwd(char* buf, int size) {
    if (!buf || size <= 0)
        return nullptr;
    return ::getcwd(buf, size_t(size));
}

int chdir(const char* path) {
    char real[PATH_MAX];
    if (!path || !*path || !rt_posix::resolve_name(path, real, sizeof real))
        return -1;
    return ::chdir(real) == 0 ? 0 : -1;
}

char* getdcwd(char, char*, int) {
    return nullptr;
}

int set_drive(char) {
    return -1;
}

bool exist(const char* name) {
    if (!name || !*name)
        return false;
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    char real[PATH_MAX];
    struct stat st;
    if (!strpbrk(base, "*?"))
        return rt_posix::resolve_name(name, real, sizeof real) && ::stat(real, &st) == 0;

    // The directory part, as any name; the current directory when there is none.
    const size_t dir_len = size_t(base - name);
    if (dir_len >= sizeof real)
        return false;
    char dir[PATH_MAX];
    memcpy(dir, name, dir_len);
    dir[dir_len] = 0;
    if (!rt_posix::resolve_name(dir_len ? dir : ".", real, sizeof real))
        return false;
    DIR* d = ::opendir(real);
    if (!d)
        return false;
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        if (wild_match(base, e->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

char path_list_separator() {
    return ':';
}

} // namespace rt
