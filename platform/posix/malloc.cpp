// The heap of the interpreter as linked with musl, in place of the library's.
// musl gives a freed block of a page or more back to the system at once and
// maps it again for the next one: a `call` (whose script stream has a 4 KiB
// buffer) made two system calls more than with glibc, a directory read four.
// The interpreter is single-threaded; so is this heap.
//
// A block is a 16-byte header, which holds its size, and what it serves. Up
// to 128 KiB the sizes come in classes (16-byte steps up to 1 KiB, then four
// a doubling): a freed block goes on the list of its class and serves the
// next allocation of that class; blocks are never merged nor split. The
// blocks come from an arena: first one in .bss (only the pages used are
// ever touched), then regions mapped as needed. A larger block is mapped on
// its own and unmapped when it is freed.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

namespace {

constexpr size_t header = 16;
constexpr size_t small_limit = 1024;       // 16-byte steps up to here
constexpr size_t class_limit = 128 * 1024; // classes up to here; above, a mapping each
constexpr int class_count = 64 + (17 - 10) * 4;
constexpr size_t region_size = 1024 * 1024; // the arena grows by at least this
constexpr size_t mapped = 1;                // in a header's size: a mapping of its own

struct Free {
    Free* next;
};
Free* free_lists[class_count];

alignas(16) char first_arena[256 * 1024];
char* bump = first_arena;
char* bump_end = first_arena + sizeof first_arena;

// The size of the block (header included) that serves a request of n bytes
// and its class; 0 when it is larger than any class, or n absurd.
size_t block_size(size_t n, int* cls) {
    if (n > class_limit - header)
        return 0;
    const size_t c = n + header;
    if (c <= small_limit) {
        const size_t r = (c + 15) & ~size_t(15);
        *cls = int(r / 16) - 1;
        return r;
    }
    const int k = 63 - __builtin_clzll(c - 1); // 2^k < c <= 2^(k+1), k >= 10
    const size_t step = size_t(1) << (k - 2);
    const size_t r = (c + step - 1) & ~(step - 1);
    *cls = 64 + (k - 10) * 4 + int((r - (size_t(1) << k)) / step) - 1;
    return r;
}

int class_of(size_t size) {
    int cls = 0;
    block_size(size - header, &cls);
    return cls;
}

void* map(size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

size_t& size_of(void* p) {
    return *reinterpret_cast<size_t*>(static_cast<char*>(p) - header);
}

// A new block of r bytes from the arena.
char* carve(size_t r) {
    if (size_t(bump_end - bump) < r) {
        char* region = static_cast<char*>(map(region_size));
        if (!region)
            return nullptr;
        bump = region;
        bump_end = region + region_size;
    }
    char* block = bump;
    bump += r;
    return block;
}

} // namespace

extern "C" {

void* malloc(size_t n) {
    int cls = 0;
    size_t size = block_size(n, &cls);
    if (size && free_lists[cls]) {
        Free* f = free_lists[cls];
        free_lists[cls] = f->next;
        return f;
    }
    char* block = nullptr;
    if (size) {
        block = carve(size);
    } else if (n <= SIZE_MAX / 2) {
        size = (n + header + 4095) & ~size_t(4095);
        block = static_cast<char*>(map(size));
        size |= mapped;
    }
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    *reinterpret_cast<size_t*>(block) = size;
    return block + header;
}

void free(void* p) {
    if (!p)
        return;
    const size_t size = size_of(p);
    if (size & mapped) {
        munmap(static_cast<char*>(p) - header, size & ~mapped);
        return;
    }
    Free* f = static_cast<Free*>(p);
    const int cls = class_of(size);
    f->next = free_lists[cls];
    free_lists[cls] = f;
}

void* calloc(size_t count, size_t n) {
    if (n && count > SIZE_MAX / n) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = malloc(count * n);
    if (p)
        memset(p, 0, count * n);
    return p;
}

void* realloc(void* p, size_t n) {
    if (!p)
        return malloc(n);
    const size_t room = (size_of(p) & ~mapped) - header;
    if (n <= room)
        return p;
    void* q = malloc(n);
    if (!q)
        return nullptr;
    memcpy(q, p, room);
    free(p);
    return q;
}

} // extern "C"
