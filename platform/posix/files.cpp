// What the file commands do with files: searches of a directory with DOS's
// attributes, opening, creating, copying, renaming and deleting, directories,
// free space. Names go through resolve_name (fs.cpp) first, so that '\\'
// separates and a name matches case-blind when it does not exist as written.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "common/faults.h"
#include "posix.h"
#include "rt.h"

namespace {

int last_error = rt::file_failed;

// errno in the commands' terms; always -1, for the callers' returns.
int failed() {
    rt_posix::note_refusal();
    const int e = errno;
    last_error = e == ENOSPC || e == EDQUOT || e == EFBIG  ? rt::file_disk_full
                 : e == EACCES || e == EPERM || e == EROFS ? rt::file_denied
                                                           : rt::file_failed;
    return -1;
}

int fail_with(int e) {
    errno = e;
    return failed();
}

// The fault build's full disk (rt_posix::fail_writes).
rt_common::DiskFaults disk;

// The system's name for name. The commands mostly give names as a search
// found them: such a name, which exists as written, needs no lookup in its
// directory's listing (which a command that changes the directory at every
// step, as del does, would read again every time).
// *st, when wanted, is then the entry's own status (not a link's target's),
// or its st_mode 0 when it was not looked at.
bool resolved(const char* name, char* real, struct stat* st = nullptr) {
    struct stat own;
    if (!st)
        st = &own;
    st->st_mode = 0;
    const size_t n = name ? strlen(name) : 0;
    if (name && n < PATH_MAX) {
        for (size_t i = 0; i <= n; ++i)
            real[i] = name[i] == '\\' ? '/' : name[i];
        if (n && ::lstat(real, st) == 0)
            return true;
        st->st_mode = 0;
    }
    if (!name || !rt_posix::resolve_name(name, real, PATH_MAX)) {
        failed();
        return false;
    }
    return true;
}

// Read-only by the permission bits that apply to the process: the owner's
// for the owner (and for root, which is no exception here), the group's for
// a member, the others' for anyone else.
bool read_only(const struct stat& st) {
    static uid_t uid = uid_t(-1); // asked once (set up constantly: no guard)
    if (uid == uid_t(-1))
        uid = ::geteuid();
    if (uid == 0 || st.st_uid == uid)
        return !(st.st_mode & S_IWUSR);
    bool member = st.st_gid == ::getegid();
    gid_t groups[64];
    const int n = member ? 0 : ::getgroups(64, groups);
    for (int i = 0; i < n; ++i)
        member |= groups[i] == st.st_gid;
    return !(st.st_mode & (member ? S_IWGRP : S_IWOTH));
}

// The directory of the last file a search found, and whether it is
// read-only: the files a search finds lie in one directory, which is looked
// at once for all of them (a new search looks again).
struct DirCheck {
    bool known;
    bool read_only;
    char path[PATH_MAX];
} dir_check;

bool in_read_only_directory(const char* real) {
    char dir[PATH_MAX] = ".";
    const char* slash = strrchr(real, '/');
    if (slash) {
        const size_t n = slash == real ? 1 : size_t(slash - real);
        memcpy(dir, real, n);
        dir[n] = 0;
    }
    if (!dir_check.known || strcmp(dir_check.path, dir) != 0) {
        memcpy(dir_check.path, dir, strlen(dir) + 1);
        struct stat st;
        dir_check.read_only = ::stat(dir, &st) == 0 && read_only(st);
        dir_check.known = true;
    }
    return dir_check.read_only;
}

bool is_dot_entry(const char* name) {
    return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]));
}

// The attributes of an entry named name, whose status (its target's, for a
// link) is st; link: the entry itself is a symbolic link.
unsigned attributes_of(const char* name, const struct stat& st, bool link) {
    unsigned a = 0;
    if (S_ISDIR(st.st_mode))
        a |= rt::attr_directory;
    if (name[0] == '.' && !is_dot_entry(name))
        a |= rt::attr_hidden;
    if (read_only(st))
        a |= rt::attr_read_only;
    if (link)
        a |= rt::attr_link;
    return a;
}

uint32_t dos_stamp(time_t t) {
    struct tm tm;
    if (!::localtime_r(&t, &tm) || tm.tm_year < 80)
        return (0u << 25) | (1u << 21) | (1u << 16); // 1980-01-01 00:00
    if (tm.tm_year > 80 + 127)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    return uint32_t(tm.tm_year - 80) << 25 | uint32_t(tm.tm_mon + 1) << 21 |
           uint32_t(tm.tm_mday) << 16 | uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 |
           uint32_t(tm.tm_sec / 2);
}

// The status of name (relative to the directory open on dir), its target's
// for a symbolic link, the link's own when it dangles.
bool status_at(int dir, const char* name, struct stat& st, bool& link) {
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) < 0)
        return false;
    link = S_ISLNK(st.st_mode);
    if (link) {
        struct stat target;
        if (::fstatat(dir, name, &target, 0) == 0)
            st = target;
    }
    return true;
}

bool fill(rt::FileInfo* info, const char* name, const struct stat& st, bool link) {
    const size_t n = strlen(name);
    if (n >= sizeof info->name)
        return false;
    memcpy(info->name, name, n + 1);
    info->attr = (unsigned char)attributes_of(name, st, link);
    info->size = S_ISDIR(st.st_mode) ? 0 : (unsigned long)st.st_size;
    info->stamp = dos_stamp(st.st_mtime);
    return true;
}

// find first's rule: an entry that is hidden, system or a directory only
// when attr asks for each of those it is.
bool wanted(unsigned entry, unsigned attr) {
    constexpr unsigned special = rt::attr_hidden | rt::attr_system | rt::attr_directory;
    return (entry & special & ~attr) == 0;
}

// The search under way.
struct Search {
    DIR* dir = nullptr;
    unsigned attr = 0;
    char pattern[NAME_MAX + 1];
} search;

bool has_wildcards(const char* s) {
    return strpbrk(s, "*?") != nullptr;
}

// "." and "..", which match no wildcard, are listed with the pattern of every
// name, as DOS lists them.
bool name_matches(const char* pattern, const char* name) {
    return rt::match_name(pattern, strlen(pattern), name, rt::MatchRule::any_names) ||
           (is_dot_entry(name) && strcmp(pattern, rt::all_files) == 0);
}

} // namespace

namespace rt_posix {

void fail_writes(long bytes) {
    disk.arm(bytes);
}

} // namespace rt_posix

namespace rt {

const char all_files[] = "*";

int file_error() {
    return last_error;
}

bool find_first(const char* pattern, unsigned attr, FileInfo* info) {
    find_end();
    dir_check.known = false;
    char dir[PATH_MAX];
    const char* base = rt_posix::split_last(pattern, dir);
    if (!base || strlen(base) >= sizeof search.pattern)
        return fail_with(ENAMETOOLONG) == 0;
    char real[PATH_MAX];
    if (!has_wildcards(base)) {
        // One name: the entry it names, in the spelling found.
        struct stat st;
        bool link;
        if (!*base || !resolved(pattern, real) || !status_at(AT_FDCWD, real, st, link))
            return fail_with(ENOENT) == 0;
        const char* slash = strrchr(real, '/');
        const char* spelled = slash ? slash + 1 : real;
        return fill(info, spelled, st, link) && wanted(info->attr, attr);
    }
    if (!resolved(*dir ? dir : ".", real))
        return false;
    search.dir = ::opendir(real);
    if (!search.dir)
        return failed() == 0;
    search.attr = attr;
    memcpy(search.pattern, base, strlen(base) + 1);
    return find_next(info);
}

bool find_next(FileInfo* info) {
    if (!search.dir)
        return false;
    while (const dirent* e = ::readdir(search.dir)) {
        if (!name_matches(search.pattern, e->d_name))
            continue;
        struct stat st;
        bool link;
        if (status_at(::dirfd(search.dir), e->d_name, st, link) &&
            fill(info, e->d_name, st, link) && wanted(info->attr, search.attr))
            return true;
    }
    find_end();
    errno = ENOENT;
    failed();
    return false;
}

void find_end() {
    if (search.dir)
        ::closedir(search.dir);
    search.dir = nullptr;
}

int attributes(const char* name) {
    char real[PATH_MAX];
    struct stat st;
    bool link;
    if (!resolved(name, real) || !status_at(AT_FDCWD, real, st, link))
        return failed();
    const char* slash = strrchr(real, '/');
    return int(attributes_of(slash ? slash + 1 : real, st, link));
}

char* full_name(const char* name, char* buf, int size) {
    char real[PATH_MAX];
    char whole[PATH_MAX];
    if (!resolved(name, real) || !::realpath(real, whole)) {
        failed();
        return nullptr;
    }
    const size_t n = strlen(whole);
    if (n >= size_t(size)) {
        fail_with(ENAMETOOLONG);
        return nullptr;
    }
    memcpy(buf, whole, n + 1);
    return buf;
}

bool same_file(const char* a, const char* b) {
    char ra[PATH_MAX], rb[PATH_MAX];
    struct stat sa, sb;
    return resolved(a, ra) && resolved(b, rb) && ::stat(ra, &sa) == 0 && ::stat(rb, &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Only a regular file is opened: a FIFO or a device could be read for ever or
// wait (the open itself does not wait).
int open_source(const char* name) {
    char real[PATH_MAX];
    if (!resolved(name, real))
        return -1;
    int fd;
    do
        fd = ::open(real, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failed();
    struct stat st;
    if (::fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail_with(ENOENT);
    }
    ::fcntl(fd, F_SETFL, 0);
    return fd;
}

int create_file(const char* name) {
    char real[PATH_MAX];
    if (!resolved(name, real))
        return -1;
    const int fd = ::open(real, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    return fd < 0 ? failed() : fd;
}

int create_temp(const char* dir, char* name, int size) {
    char real[PATH_MAX];
    if (!resolved(*dir ? dir : ".", real))
        return -1;
    char whole[PATH_MAX];
    const size_t r = strlen(real);
    const bool slash = r && real[r - 1] == '/';
    const int n = ::snprintf(whole, sizeof whole, "%s%s.corvel-XXXXXX", real, slash ? "" : "/");
    if (n < 0 || n >= int(sizeof whole) || n >= size)
        return fail_with(ENAMETOOLONG);
    const int fd = ::mkostemp(whole, O_CLOEXEC);
    if (fd < 0)
        return failed();
    memcpy(name, whole, size_t(n) + 1);
    return fd;
}

int read_file(int handle, void* buf, unsigned n) {
    ssize_t r;
    do
        r = ::read(handle, buf, n);
    while (r < 0 && errno == EINTR);
    return r < 0 ? failed() : int(r);
}

long copy_data(int from, int to, bool text) {
    // The kernel copies a block of 64 MiB at a time, where it can (no Ctrl-Z
    // to look for, and a file system that does it); else a buffer does.
    constexpr size_t block = 64u << 20;
    if (disk.full()) {
        char c;
        const int r = read_file(from, &c, 1);
        return r <= 0 ? r : fail_with(ENOSPC);
    }
    if (!text) {
        ssize_t n;
        do
            n = ::copy_file_range(from, nullptr, to, nullptr, disk.room(block), 0);
        while (n < 0 && errno == EINTR);
        if (n >= 0) {
            disk.take(size_t(n));
            return long(n);
        }
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
            errno != EBADF)
            return failed();
    }
    static char buf[256 * 1024];
    const int got = read_file(from, buf, sizeof buf);
    if (got <= 0)
        return got;
    size_t n = size_t(got);
    if (text)
        if (const void* eof = memchr(buf, 26, n)) {
            n = size_t(static_cast<const char*>(eof) - buf);
            ::lseek(from, 0, SEEK_END); // what follows is no part of the text
        }
    const size_t room = disk.room(n);
    const bool ok = rt_posix::write_fd(to, buf, room);
    disk.take(room);
    if (!ok)
        return failed();
    return room < n ? fail_with(ENOSPC) : long(n);
}

int copy_stamp(int from, int to, bool time) {
    struct stat st;
    if (::fstat(from, &st) < 0 || ::fchmod(to, st.st_mode & 0777) < 0)
        return failed();
    if (!time)
        return 0;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return ::futimens(to, times) < 0 ? failed() : 0;
}

int close_file(int handle) {
    return ::close(handle) < 0 ? failed() : 0;
}

int delete_file(const char* name) {
    char real[PATH_MAX];
    struct stat st;
    if (!resolved(name, real, &st) || (!st.st_mode && ::lstat(real, &st) < 0))
        return failed();
    if (S_ISDIR(st.st_mode))
        return fail_with(EISDIR);
    if ((!S_ISLNK(st.st_mode) && read_only(st)) || in_read_only_directory(real))
        return fail_with(EACCES);
    return ::unlink(real) < 0 ? failed() : 0;
}

// Without replace, an existing to fails, unless it is from itself in another
// case (a new spelling for it, as a case-sensitive system allows).
int rename_file(const char* from, const char* to, bool replace) {
    char old_real[PATH_MAX], new_real[PATH_MAX];
    if (!resolved(from, old_real) || !resolved(to, new_real))
        return -1;
    if (replace)
        return ::rename(old_real, new_real) < 0 ? failed() : 0;
    struct stat so, sn;
    if (::lstat(new_real, &sn) == 0) {
        if (::lstat(old_real, &so) < 0 || so.st_dev != sn.st_dev || so.st_ino != sn.st_ino)
            return fail_with(EEXIST);
        // The spelling as given, in the directory found.
        const char* base = to;
        for (const char* p = to; *p; ++p)
            if (*p == '/' || *p == '\\')
                base = p + 1;
        char* slash = strrchr(new_real, '/');
        char* at = slash ? slash + 1 : new_real;
        if (size_t(at - new_real) + strlen(base) >= sizeof new_real)
            return fail_with(ENAMETOOLONG);
        memcpy(at, base, strlen(base) + 1);
        return ::rename(old_real, new_real) < 0 ? failed() : 0;
    }
    // renameat2 with RENAME_NOREPLACE (1), by its number: not every C library
    // has it.
    if (::syscall(SYS_renameat2, AT_FDCWD, old_real, AT_FDCWD, new_real, 1u) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return failed();
    // A file system without the flag: looked at just before.
    if (::lstat(new_real, &sn) == 0)
        return fail_with(EEXIST);
    return ::rename(old_real, new_real) < 0 ? failed() : 0;
}

int make_dir(const char* name) {
    char real[PATH_MAX];
    if (!resolved(name, real))
        return -1;
    return ::mkdir(real, 0777) < 0 ? failed() : 0;
}

int remove_dir(const char* name) {
    char real[PATH_MAX];
    if (!resolved(name, real))
        return -1;
    return ::rmdir(real) < 0 ? failed() : 0;
}

unsigned long free_space(const char* name) {
    char real[PATH_MAX];
    struct statvfs vfs;
    if (!resolved(*name ? name : ".", real) || ::statvfs(real, &vfs) < 0)
        return 0;
    return (unsigned long)vfs.f_bavail * vfs.f_frsize;
}

bool volume_label(const char*, char*, int) {
    return false;
}

int console_rows() {
    struct winsize ws;
    if (!::isatty(1))
        return 0;
    if (::ioctl(1, TIOCGWINSZ, &ws) < 0 || ws.ws_row == 0)
        return 24;
    return ws.ws_row;
}

} // namespace rt
