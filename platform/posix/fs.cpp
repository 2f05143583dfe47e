// File names: DOS spellings mapped onto the system's names, file tests, and
// the working directory.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "posix.h"
#include "rtcommon.h"

namespace {

// ---- Directory listings ------------------------------------------------------
// A name that does not exist as written is matched case-blind against the
// names of its directory. The names of the directories last read are kept,
// sorted, so that a search along PATH does not read each directory again. A
// listing is used only while its directory is the same one (device and inode)
// with the same modification and change times, to the nanosecond, as when it
// was read, so a name created, removed or renamed since is seen at once. A
// listing read within a timestamp's granularity of the directory's last change
// could miss a change stamped with the same time: it is not kept for later
// lookups. listing_of alone decides. The program search's look into one
// directory (find_runnable) holds the listing it gets there for all the names
// it tries, so that the directory is looked at once for them, and read at most
// once, trusted or not.
struct Listing {
    bool used;
    bool trusted; // the times will change with the next change of the directory
    dev_t dev;
    ino_t ino;
    timespec mtime, ctime;
    unsigned age; // the lookup that last used it: the oldest is replaced first
    int count;
    uint32_t* order; // offsets into names, sorted by the names' lower case,
                     // then by their bytes
    char* names;     // the names, each closed by a NUL and after its type as
                     // readdir gave it (d_type); order and names share one
                     // block from malloc, at order
};

constexpr int listing_slots = 16;
// A directory with more names than this is read again for every lookup, as
// without a cache: the memory kept stays below 16 times this.
constexpr size_t max_listing_bytes = 64 * 1024;

struct ListingCache {
    Listing slots[listing_slots];
    unsigned lookups;  // so far: the age of a listing
    Listing* last_hit; // asked for again most often
    // While find_runnable looks into a directory: the directory last looked at
    // (as written) and its listing, which answers for it until the look ends.
    bool holding;
    const Listing* held;
    char held_dir[PATH_MAX];
};
ListingCache cache;

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Orders a and b by their lower case (unsigned bytes), then by their bytes.
int compare_names(const char* a, const char* b) {
    const char* x = a;
    const char* y = b;
    for (; *x && rt::to_lower(*x) == rt::to_lower(*y); ++x, ++y) {
    }
    const int lx = static_cast<unsigned char>(rt::to_lower(*x));
    const int ly = static_cast<unsigned char>(rt::to_lower(*y));
    if (lx != ly)
        return lx - ly;
    return strcmp(a, b);
}

// A name to be sorted: its first 8 bytes in lower case, as one number that
// orders as they do (a shorter name is filled with zeros, which order first,
// as its end does), and where it is.
struct SortKey {
    uint64_t head;
    uint32_t at;
};

bool before(const SortKey& a, const SortKey& b, const char* names) {
    if (a.head != b.head)
        return a.head < b.head;
    return compare_names(names + a.at, names + b.at) < 0;
}

// Sorts the count offsets of order by the names there (compare_names): a
// merge sort of their keys, most pairs told apart by the keys alone. False
// when memory runs out.
bool sort_names(uint32_t* order, int count, const char* names) {
    const size_t n = size_t(count);
    SortKey* keys = static_cast<SortKey*>(::malloc(2 * n * sizeof(SortKey) + 1));
    if (!keys)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const char* m = names + order[i];
        uint64_t head = 0;
        for (int b = 0; b < 8; ++b) {
            head <<= 8;
            if (*m)
                head |= static_cast<unsigned char>(rt::to_lower(*m++));
        }
        keys[i] = {head, order[i]};
    }
    SortKey* from = keys;
    SortKey* to = keys + n;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = lo + width < n ? lo + width : n;
            const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                to[k++] = before(from[j], from[i], names) ? from[j++] : from[i++];
            while (i < mid)
                to[k++] = from[i++];
            while (j < hi)
                to[k++] = from[j++];
        }
        SortKey* t = from;
        from = to;
        to = t;
    }
    for (size_t i = 0; i < n; ++i)
        order[i] = from[i].at;
    ::free(keys);
    return true;
}

// Reads the directory open on fd (and closes it) into l; false when it cannot
// be read or is too large to keep.
bool read_listing(int fd, const struct stat& st, const timespec& now, Listing& l) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    size_t size = 4096;
    char* names = static_cast<char*>(::malloc(size));
    size_t used = 0;
    int count = 0;
    bool ok = names != nullptr;
    while (ok) {
        const dirent* e = ::readdir(d);
        if (!e)
            break;
        const size_t n = strlen(e->d_name) + 2; // the type, the name, its NUL
        if (used + n + sizeof(uint32_t) * size_t(count + 1) > max_listing_bytes) {
            ok = false;
            break;
        }
        if (used + n > size) {
            size *= 2;
            char* bigger = static_cast<char*>(::realloc(names, size));
            if (!bigger) {
                ok = false;
                break;
            }
            names = bigger;
        }
        names[used] = char(e->d_type);
        memcpy(names + used + 1, e->d_name, n - 1);
        used += n;
        ++count;
    }
    ::closedir(d);
    // One block: the sorted offsets, then the names.
    uint32_t* block =
        ok ? static_cast<uint32_t*>(::malloc(sizeof(uint32_t) * size_t(count) + used + 1))
           : nullptr;
    if (!block) {
        ::free(names);
        return false;
    }
    char* kept = reinterpret_cast<char*>(block + count);
    memcpy(kept, names, used);
    kept[used] = 0;
    ::free(names);
    for (size_t off = 0, i = 0; off < used; off += strlen(kept + off + 1) + 2)
        block[i++] = uint32_t(off + 1);
    if (!sort_names(block, count, kept)) {
        ::free(block);
        return false;
    }

    ::free(l.order);
    l.used = true;
    l.trusted = rt_posix::settled(st, now);
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.mtime = st.st_mtim;
    l.ctime = st.st_ctim;
    l.count = count;
    l.order = block;
    l.names = kept;
    return true;
}

// The listing of dir read afresh into the slot it replaces; null as for
// listing_of.
Listing* new_listing(const char* dir, const struct stat& st) {
    // A listing of the same directory that is out of date is the one replaced,
    // else an unused one, else the oldest.
    Listing* slot = &cache.slots[0];
    for (Listing& l : cache.slots)
        if (!l.used || (slot->used && l.age < slot->age))
            slot = &l;
    for (Listing& l : cache.slots)
        if (l.used && l.dev == st.st_dev && l.ino == st.st_ino)
            slot = &l;
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    int fd;
    do
        fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    // What is listed is what fd holds, even if dir names another directory now.
    struct stat opened;
    if (::fstat(fd, &opened) < 0) {
        ::close(fd);
        return nullptr;
    }
    return read_listing(fd, opened, now, *slot) ? slot : nullptr;
}

// The names of the directory dir as they are now, or null when they cannot be
// had (the directory does not exist, cannot be read, or is too large to keep).
// The one place that decides whether a kept listing can be trusted: within a
// look, the one it holds; else one read once the directory's times had
// settled, while the directory is the same with the same times.
const Listing* listing_of(const char* dir) {
    if (cache.holding && cache.held && strcmp(cache.held_dir, dir) == 0)
        return cache.held;
    struct stat st;
    if (::stat(dir, &st) < 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    const auto current = [&st](const Listing& k) {
        return k.used && k.trusted && k.dev == st.st_dev && k.ino == st.st_ino &&
               same_time(k.mtime, st.st_mtim) && same_time(k.ctime, st.st_ctim);
    };
    Listing* l = cache.last_hit && current(*cache.last_hit) ? cache.last_hit : nullptr;
    for (Listing& k : cache.slots)
        if (!l && current(k))
            l = cache.last_hit = &k;
    if (!l)
        l = new_listing(dir, st);
    if (!l)
        return nullptr;
    l->age = ++cache.lookups;
    const size_t n = strlen(dir);
    if (cache.holding && n < sizeof cache.held_dir) {
        memcpy(cache.held_dir, dir, n + 1);
        cache.held = l;
    }
    return l;
}

// The position in l of the first name whose first n characters, in lower
// case, are not below those of s: the first that s[0, n) begins, case aside,
// if any does (and the first equal to it, when one is).
int first_not_below(const Listing& l, const char* s, size_t n) {
    int lo = 0, hi = l.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const char* m = l.names + l.order[mid];
        size_t i = 0;
        for (; i < n && m[i] && rt::to_lower(m[i]) == rt::to_lower(s[i]); ++i) {
        }
        if (i < n && static_cast<unsigned char>(rt::to_lower(m[i])) <
                         static_cast<unsigned char>(rt::to_lower(s[i])))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The position in l of the first name equal to name[0, n) case-blind, in byte
// order; *exact is set when one of them is spelled as name. -1 when none.
// *type, when wanted, is the type readdir gave the one spelled as name, or
// else the first.
int find_in_listing(const Listing& l, const char* name, size_t n, bool* exact,
                    unsigned char* type = nullptr) {
    char key[NAME_MAX + 1];
    if (n > NAME_MAX)
        return -1;
    memcpy(key, name, n);
    key[n] = 0;
    const int lo = first_not_below(l, key, n);
    *exact = false;
    int first = -1;
    for (int i = lo; i < l.count; ++i) {
        const char* m = l.names + l.order[i];
        if (strlen(m) != n || !rt::equal_blind(m, key, n))
            break;
        if (first < 0) {
            first = i;
            if (type)
                *type = static_cast<unsigned char>(m[-1]);
        }
        if (strcmp(m, key) == 0) {
            *exact = true;
            if (type)
                *type = static_cast<unsigned char>(m[-1]);
            break;
        }
    }
    return first;
}

} // namespace

namespace rt_posix {

bool match_component(char* out, size_t start, size_t n) {
    const char saved = out[start];
    out[start] = 0;
    const Listing* l = listing_of(start ? out : ".");
    DIR* d = l ? nullptr : ::opendir(start ? out : ".");
    out[start] = saved;
    if (l) {
        bool exact;
        const int at = find_in_listing(*l, out + start, n, &exact);
        if (at < 0)
            return false;
        memcpy(out + start, l->names + l->order[at], n);
        return true;
    }
    if (!d) {
        rt_posix::note_refusal();
        return false;
    }
    char best[NAME_MAX + 1];
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
        if (!rt::match_name(out + start, n, e->d_name, rt::MatchRule::spelling))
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

} // namespace rt_posix

namespace {

bool exists(const char* p) {
    struct stat st;
    if (::lstat(p, &st) == 0)
        return true;
    rt_posix::note_refusal();
    return false;
}

bool has_run_extension(const char* path) {
    const size_t n = strlen(path);
    for (const char* e : rt::run_extensions)
        if (n >= 4 && memcmp(path + n - 4, e, 4) == 0)
            return true;
    return false;
}

// resolve_name, and besides: *missing set when the last component is known
// not to exist in its directory (out then holds the name as written), and
// *type, when wanted, the type of its entry as readdir gave it (DT_UNKNOWN
// when not known).
bool resolve(const char* name, char* out, size_t size, bool* missing,
             unsigned char* type = nullptr) {
    *missing = false;
    if (type)
        *type = DT_UNKNOWN;
    if (!rt_posix::as_written(name, out, size))
        return false;
    const size_t n = strlen(out);
    if (n == 0)
        return true;

    // The common case, a file in a directory that exists as written: the
    // directory's listing answers for the last component.
    char* slash = strrchr(out, '/');
    const size_t base = slash ? size_t(slash - out) + 1 : 0;
    if (base < n) {
        const Listing* l;
        if (!slash) {
            l = listing_of(".");
        } else {
            const char saved = out[base];
            out[base] = 0;
            l = listing_of(out);
            out[base] = saved;
        }
        if (l) {
            bool exact;
            const int at = find_in_listing(*l, out + base, n - base, &exact, type);
            if (at < 0)
                *missing = true;
            else if (!exact)
                memcpy(out + base, l->names + l->order[at], n - base);
            return true;
        }
    }
    if (exists(out) || errno != ENOENT)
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
        const bool ok =
            exists(out) || (errno == ENOENT && rt_posix::match_component(out, i, j - i));
        out[j] = saved;
        if (!ok)
            break; // the rest stays as written; the system call reports it
        i = j;
    }
    return true;
}

// Whether the listing of name's directory shows that no candidate of the
// program search can be there: every candidate is name followed by an
// extension (a dot first) or by nothing, and no entry's name begins so, case
// aside. False when that is not known (no listing, a directory that does not
// exist as written): the candidates are then tried one by one. The listing is
// the one the candidates would be looked up in, held for the look.
bool none_named(const char* name, const char* const exts[], int count) {
    for (int i = 0; i < count; ++i)
        if (exts[i][0] != '.')
            return false;
    char real[PATH_MAX];
    if (!rt_posix::as_written(name, real, sizeof real))
        return false;
    const size_t n = strlen(real);
    char* slash = strrchr(real, '/');
    const size_t base = slash ? size_t(slash - real) + 1 : 0;
    if (base >= n)
        return false;
    const char saved = real[base];
    real[base] = 0;
    const Listing* l = listing_of(base ? real : ".");
    real[base] = saved;
    if (!l)
        return false;
    const char* stem = real + base;
    const size_t len = n - base;
    // Those that begin with the stem follow one another from the first.
    for (int i = first_not_below(*l, stem, len); i < l->count; ++i) {
        const char* m = l->names + l->order[i];
        if (strlen(m) < len || !rt::equal_blind(m, stem, len))
            break;
        if (m[len] == 0 || m[len] == '.')
            return false;
    }
    return true;
}

} // namespace

namespace rt_posix {

int refusal = 0;

void note_refusal() {
    if (!refusal && (errno == EMFILE || errno == ENFILE || errno == ENOMEM))
        refusal = errno;
}

bool entry_counts(const char* path, Entries kind, unsigned char type) {
    if (type == DT_DIR || type == DT_REG)
        return kind != (type == DT_DIR ? Entries::files : Entries::dirs);
    struct stat st;
    if (::stat(path, &st) != 0) {
        note_refusal();
        return false;
    }
    return kind != (S_ISDIR(st.st_mode) ? Entries::files : Entries::dirs);
}

bool each_match(char* path, size_t len, const char* pattern, size_t n, const bool* literal,
                Entries kind, bool (*take)(void* ctx, char* path, size_t len), void* ctx) {
    path[len] = 0;
    DIR* d = ::opendir(len ? path : ".");
    if (!d) {
        note_refusal();
        return refusal == 0;
    }
    while (const dirent* e = ::readdir(d)) {
        const size_t name_len = strlen(e->d_name);
        if (len + name_len >= PATH_MAX ||
            !rt::match_name(pattern, n, e->d_name, rt::MatchRule::dots_hidden, literal))
            continue;
        memcpy(path + len, e->d_name, name_len + 1);
        if (entry_counts(path, kind, e->d_type) && !take(ctx, path, len + name_len))
            break;
    }
    ::closedir(d);
    path[len] = 0;
    return refusal == 0;
}

bool settled(const struct stat& st, const timespec& now) {
    const bool ctime_later = st.st_ctim.tv_sec != st.st_mtim.tv_sec
                                 ? st.st_ctim.tv_sec > st.st_mtim.tv_sec
                                 : st.st_ctim.tv_nsec > st.st_mtim.tv_nsec;
    const timespec& last = ctime_later ? st.st_ctim : st.st_mtim;
    const bool fine = st.st_mtim.tv_nsec != 0 || st.st_ctim.tv_nsec != 0;
    const long long margin_ns = fine ? 20'000'000LL : 2'000'000'000LL;
    const long long since =
        (long long)(now.tv_sec - last.tv_sec) * 1'000'000'000LL + (now.tv_nsec - last.tv_nsec);
    return since > margin_ns;
}

const char* split_last(const char* name, char* dir) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    const size_t dir_len = size_t(base - name);
    if (dir_len >= PATH_MAX)
        return nullptr;
    memcpy(dir, name, dir_len);
    dir[dir_len] = 0;
    return base;
}

bool as_written(const char* name, char* out, size_t size) {
    const size_t n = strlen(name);
    if (n >= size || n >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (size_t i = 0; i <= n; ++i)
        out[i] = name[i] == '\\' ? '/' : name[i];
    return true;
}

bool resolve_name(const char* name, char* out, size_t size) {
    bool missing;
    return resolve(name, out, size, &missing);
}

} // namespace rt_posix

namespace rt {

int access(const char* path, int mode) {
    char real[PATH_MAX];
    bool missing;
    unsigned char type;
    if (!path || !resolve(path, real, sizeof real, &missing, &type))
        return -1;
    if (missing) {
        errno = ENOENT;
        return -1;
    }
    // A directory, or a regular file whose name alone makes it runnable, is
    // known from the listing: such an entry changes only with its directory
    // (a symbolic link, which can dangle, is looked at).
    if (type == DT_DIR || (type == DT_REG && (mode != exec_ok || has_run_extension(path))))
        return 0;
    struct stat st;
    if (::stat(real, &st) < 0) {
        rt_posix::note_refusal();
        return -1;
    }
    if (mode != exec_ok || S_ISDIR(st.st_mode) || has_run_extension(path))
        return 0;
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return 0;
    errno = EACCES;
    return -1;
}

int find_runnable(char* name, int size, const char* const exts[], int count, bool then_native) {
    cache.holding = true;
    const int found = none_named(name, exts, count)
                          ? -1
                          : rt_common::first_runnable(name, size, exts, count, then_native);
    cache.holding = false;
    cache.held = nullptr;
    return found;
}

bool is_native_program(const char* path) {
    char real[PATH_MAX];
    struct stat st;
    // Only a regular file is opened: opening a FIFO or a device could block
    // or act on it.
    bool missing;
    if (!path || !*path || !resolve(path, real, sizeof real, &missing) || missing)
        return false;
    if (::stat(real, &st) < 0) {
        rt_posix::note_refusal();
        return false;
    }
    if (!S_ISREG(st.st_mode) || !(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return false;
    const int fd = ::open(real, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // What may be run but not read (mode 711 of another owner) is left to
        // the system to start.
        if (errno == EACCES && ::access(real, X_OK) == 0)
            return true;
        rt_posix::note_refusal();
        return false;
    }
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
    // The directory part, as any name; the current directory when there is none.
    char dir[PATH_MAX];
    const char* base = rt_posix::split_last(name, dir);
    if (!base)
        return false;
    char real[PATH_MAX];
    const bool wild = strpbrk(base, "*?") != nullptr; // a pattern, never a device
    const bool device = !wild && rt_common::device_name(base);
    if (!device && !wild)
        return rt_posix::resolve_name(name, real, sizeof real) &&
               rt_posix::entry_counts(real, rt_posix::Entries::any, DT_UNKNOWN);

    // A device ("d\\nul") is in every directory: the DOS way to ask whether
    // a directory exists.
    if (device) {
        struct stat st;
        return rt_posix::resolve_name(*dir ? dir : ".", real, sizeof real) &&
               ::stat(real, &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!rt_posix::resolve_name(dir, real, sizeof real))
        return false;
    bool found = false;
    rt_posix::each_match(
        real, strlen(real), base, strlen(base), nullptr, rt_posix::Entries::any,
        [](void* found, char*, size_t) {
            *static_cast<bool*>(found) = true;
            return false; // the first is enough
        },
        &found);
    return found;
}

bool each_file(const char* pattern, bool (*take)(void* ctx, const char* name), void* ctx) {
    // The directory part, as any name; the current directory when there is none.
    char dir[PATH_MAX];
    const char* base = rt_posix::split_last(pattern, dir);
    if (!base)
        return true;
    struct Taker {
        bool (*take)(void*, const char*);
        void* ctx;
        size_t dir_len;
    } taker = {take, ctx, 0};
    char real[PATH_MAX];
    if (!rt_posix::resolve_name(dir, real, sizeof real))
        return rt_posix::refusal == 0;
    taker.dir_len = strlen(real);
    return rt_posix::each_match(
        real, taker.dir_len, base, strlen(base), nullptr, rt_posix::Entries::files,
        [](void* t, char* path, size_t) {
            const Taker& taker = *static_cast<Taker*>(t);
            return taker.take(taker.ctx, path + taker.dir_len);
        },
        &taker);
}

char path_list_separator() {
    return ':';
}

bool lookup_refused(const char* name) {
    const int err = rt_posix::refusal;
    rt_posix::refusal = 0;
    if (err && name)
        rt_posix::report(name, rt_posix::error_text(err));
    return err != 0;
}

} // namespace rt
