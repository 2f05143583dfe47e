// What the interpreter linked with musl takes in place of the library's,
// linked as it is: the heap of platform/posix/malloc.cpp (blocks of every
// class and mapped ones, live together, never overlapping, aligned, kept
// whole by realloc, reused once freed), and the block moves and scans of
// platform/posix/libc.cpp against byte-by-byte references: every
// length up to 300 at every alignment of source and destination, overlapping
// both ways by every distance, and scans whose text ends at the end of a page
// that is followed by one that cannot be read; comparisons of texts. Prints "N passed, N failed".
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int passed = 0, failed = 0;

void check(bool ok, const char* what, size_t a, size_t b, size_t n) {
    if (ok) {
        ++passed;
        return;
    }
    if (++failed <= 20)
        printf("FAIL %s (%zu, %zu, %zu)\n", what, a, b, n);
}

unsigned char pattern(size_t i) {
    return (unsigned char)(i * 7 + 1);
}

// The compiler must not see through the calls: through a volatile pointer.
void* (*volatile move_fn)(void*, const void*, size_t) = memmove;
void* (*volatile copy_fn)(void*, const void*, size_t) = memcpy;
void* (*volatile set_fn)(void*, int, size_t) = memset;
void* (*volatile chr_fn)(const void*, int, size_t) = memchr;
size_t (*volatile len_fn)(const char*) = strlen;
int (*volatile cmp_fn)(const char*, const char*) = strcmp;
char* (*volatile strchr_fn)(const char*, int) = strchr;
char* (*volatile strrchr_fn)(const char*, int) = strrchr;

// The reference: the last c in the text, its terminator counting as one of it.
const char* ref_strrchr(const char* t, int c) {
    const char* last = nullptr;
    do
        if (*t == char(c))
            last = t;
    while (*t++);
    return last;
}
char* (*volatile strcpy_fn)(char*, const char*) = strcpy;
int (*volatile ncmp_fn)(const char*, const char*, size_t) = strncmp;

int sign(int v) {
    return (v > 0) - (v < 0);
}

// The reference comparison: the first difference within n, as unsigned bytes.
int ref_cmp(const unsigned char* a, const unsigned char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i] || !a[i])
            return sign(a[i] - b[i]);
    return 0;
}

constexpr size_t max_len = 300;
unsigned char buf[2 * max_len + 128], ref[2 * max_len + 128];

void fill() {
    for (size_t i = 0; i < sizeof buf; ++i)
        buf[i] = ref[i] = pattern(i);
}

void moves() {
    for (size_t n = 0; n <= max_len; ++n)
        for (size_t from = 0; from < 32; ++from)
            for (size_t to = 0; to < 32; ++to) {
                // Apart: copy and move.
                void* (*const fns[])(void*, const void*, size_t) = {copy_fn, move_fn};
                for (auto fn : fns) {
                    fill();
                    fn(buf + max_len + 64 + to, buf + from, n);
                    for (size_t i = 0; i < n; ++i)
                        ref[max_len + 64 + to + i] = ref[from + i];
                    check(memcmp(buf, ref, sizeof buf) == 0, "apart", from, to, n);
                }
                // Overlapping: the destination from + to - 16 bytes away.
                fill();
                const size_t s = 40 + from, d = 40 + from + to - 16 + (to & 1) * 48;
                move_fn(buf + d, buf + s, n);
                unsigned char tmp[max_len];
                for (size_t i = 0; i < n; ++i)
                    tmp[i] = ref[s + i];
                for (size_t i = 0; i < n; ++i)
                    ref[d + i] = tmp[i];
                check(memcmp(buf, ref, sizeof buf) == 0, "overlap", s, d, n);
            }
    // Long blocks, past the threshold of rep movsb, both ways.
    static unsigned char big[3 * 8192];
    const size_t lengths[] = {2047, 2048, 5000, 8192};
    const long shifts[] = {-1, 1, -4096, 4096, 8192};
    for (size_t n : lengths)
        for (long shift : shifts) {
            for (size_t i = 0; i < sizeof big; ++i)
                big[i] = pattern(i);
            const size_t s = 8192 - 64, d = size_t(long(s) + shift);
            move_fn(big + d, big + s, n);
            bool ok = true;
            for (size_t i = 0; i < sizeof big; ++i)
                ok = ok && big[i] == (i >= d && i < d + n ? pattern(s + i - d) : pattern(i));
            check(ok, "long", s, d, n);
        }
}

void sets() {
    for (size_t n = 0; n <= max_len; ++n)
        for (size_t at = 0; at < 32; ++at) {
            fill();
            set_fn(buf + at, 0xA5, n);
            for (size_t i = 0; i < n; ++i)
                ref[at + i] = 0xA5;
            check(memcmp(buf, ref, sizeof buf) == 0, "memset", at, 0, n);
        }
    static unsigned char big[8192];
    set_fn(big + 3, 7, 5000);
    bool ok = big[2] == 0 && big[5003] == 0;
    for (size_t i = 3; i < 5003; ++i)
        ok = ok && big[i] == 7;
    check(ok, "memset long", 3, 0, 5000);
}

// A page that can be written, followed by one that cannot be read; null (a
// failure counted) when it cannot be had.
unsigned char* guarded_page(long page) {
    void* map =
        mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED || mprotect(static_cast<char*>(map) + page, size_t(page), PROT_NONE)) {
        check(false, "mmap", 0, 0, 0);
        return nullptr;
    }
    return static_cast<unsigned char*>(map);
}

// Scans: the text at every place of the last 64 bytes before an unreadable
// page, the byte looked for at every position, before, in and after it.
void scans() {
    const long page = sysconf(_SC_PAGESIZE);
    unsigned char* map = guarded_page(page);
    if (!map)
        return;
    unsigned char* end = map + page;
    for (size_t n = 0; n <= 64; ++n) {
        unsigned char* s = end - n;
        for (size_t hit = 0; hit <= n; ++hit) {
            memset(map, 'x', size_t(page));
            if (hit < n)
                s[hit] = 'y';
            s[-1] = 'y'; // before the text: never found
            void* r = chr_fn(s, 'y', n);
            check(r == (hit < n ? s + hit : nullptr), "memchr", n, hit, 0);
            if (n) {
                // As a text: ends at its last byte, before or on the hit.
                s[n - 1] = 0;
                const char* t = reinterpret_cast<char*>(s);
                check(strchr_fn(t, 'y') == (hit + 1 < n ? t + hit : nullptr), "strchr", n, hit, 0);
                check(strchr_fn(t, 0) == t + n - 1, "strchr NUL", n, hit, 0);
                check(strrchr_fn(t, 'y') == ref_strrchr(t, 'y'), "strrchr", n, hit, 0);
                check(strrchr_fn(t, 0) == t + n - 1, "strrchr NUL", n, hit, 0);
                if (hit < n)
                    s[hit] = 'y';
                s[n - 1] = 0;
                const size_t want = hit < n - 1 ? hit : n - 1;
                s[hit < n - 1 ? hit : n - 1] = 0;
                check(len_fn(reinterpret_cast<char*>(s)) == want, "strlen", n, hit, 0);
            }
        }
    }
    // Longer texts at every alignment.
    for (size_t at = 0; at < 32; ++at)
        for (size_t n = 0; n < max_len; ++n) {
            fill();
            buf[at + n] = 0;
            for (size_t i = 0; i < n; ++i)
                if (!buf[at + i] || buf[at + i] == 'Q')
                    buf[at + i] = 1;
            check(len_fn(reinterpret_cast<char*>(buf + at)) == n, "strlen", at, n, 0);
            char copy[max_len + 1];
            memset(copy, 0x77, sizeof copy);
            strcpy_fn(copy, reinterpret_cast<char*>(buf + at));
            check(memcmp(copy, buf + at, n + 1) == 0 && (n == max_len || copy[n + 1] == 0x77),
                  "strcpy", at, n, 0);
            buf[at + n + 1] = 'Q'; // after the end: never found
            check(strchr_fn(reinterpret_cast<char*>(buf + at), 'Q') == nullptr,
                  "strchr past the end", at, n, 0);
            check(strrchr_fn(reinterpret_cast<char*>(buf + at), 'Q') == nullptr,
                  "strrchr past the end", at, n, 0);
            if (n) {
                const char want = char(buf[at + n / 2]);
                const char* t = reinterpret_cast<char*>(buf + at);
                check(strchr_fn(t, want) == memchr(t, want, n), "strchr", at, n, 0);
                // The same byte before, at and after a block's end: the last counts.
                for (size_t k = 0; k < n; k += 7)
                    buf[at + k] = 'R';
                check(strrchr_fn(t, 'R') == ref_strrchr(t, 'R'), "strrchr", at, n, 0);
            }
            void* r = chr_fn(buf + at, 0, n + 1);
            check(r == buf + at + n, "memchr", at, n, 0);
            check(chr_fn(buf + at, 0, n) == nullptr, "memchr short", at, n, 0);
        }
}

// Comparisons: two texts at every pair of alignments and lengths, equal or
// differing (upwards and downwards, by a byte above 127 too) at every
// position, bounded before, at and after the difference; and texts that end
// at an unreadable page, the other one longer.
void compares() {
    static unsigned char a[512], b[512];
    for (size_t n = 0; n < 70; ++n)
        for (size_t ia = 0; ia < 17; ++ia)
            for (size_t ib = 0; ib < 17; ib += 3)
                for (size_t diff = 0; diff <= n; ++diff) {
                    for (size_t i = 0; i < n; ++i)
                        a[ia + i] = b[ib + i] = (unsigned char)('a' + i % 26);
                    a[ia + n] = b[ib + n] = 0;
                    if (diff < n)
                        b[ib + diff] = diff & 1 ? 0xE9 : 'A';
                    const char* x = reinterpret_cast<const char*>(a + ia);
                    const char* y = reinterpret_cast<const char*>(b + ib);
                    check(sign(cmp_fn(x, y)) == ref_cmp(a + ia, b + ib, n + 1), "strcmp", ia, ib,
                          n * 100 + diff);
                    const size_t bounds[] = {diff, diff + 1, n + 1};
                    for (size_t bound : bounds) {
                        const int want = ref_cmp(a + ia, b + ib, bound);
                        check(sign(ncmp_fn(x, y, bound)) == want, "strncmp", ia, ib, bound);
                    }
                }
    const long page = sysconf(_SC_PAGESIZE);
    unsigned char* map = guarded_page(page);
    if (!map)
        return;
    for (size_t n = 1; n <= 40; ++n) {
        unsigned char* s = map + page - n;
        memset(map, 'q', size_t(page));
        s[n - 1] = 0;
        for (size_t i = 0; i + 1 < n; ++i)
            b[i] = s[i];
        b[n - 1] = 'q';
        b[n] = 0;
        const char* x = reinterpret_cast<const char*>(s);
        const char* y = reinterpret_cast<const char*>(b);
        check(cmp_fn(x, y) < 0 && cmp_fn(y, x) > 0, "strcmp at page end", n, 0, 0);
        check(ncmp_fn(x, y, n - 1) == 0 && ncmp_fn(x, y, 1000) < 0, "strncmp at page end", n, 0, 0);
    }
}

// Blocks of sizes over every class and past them live together: each is
// filled with its own byte and checked after the others were made, freed,
// grown and shrunk.
void heap() {
    constexpr int count = 600;
    static unsigned char* blocks[count];
    static size_t sizes[count];
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    // The block sizes of the classes: requests just below and above what
    // each holds.
    static size_t bounds[200];
    int bound_count = 0;
    for (size_t b = 32; b <= 1024; b += 16)
        bounds[bound_count++] = b;
    for (size_t k = 10; k < 17; ++k)
        for (size_t j = 1; j <= 4; ++j)
            bounds[bound_count++] = (size_t(1) << k) + j * (size_t(1) << (k - 2));
    auto size_for = [&](int i) -> size_t {
        switch (i % 4) {
        case 0:
            return next() % 64;
        case 1:
            return bounds[next() % unsigned(bound_count)] - 24 + next() % 12;
        case 2:
            return next() % (140 * 1024);
        default:
            return i % 40 == 3 ? 200 * 1024 + next() % 100000 : next() % 1024;
        }
    };
    auto intact = [](int i) {
        for (size_t k = 0; k < sizes[i]; ++k)
            if (blocks[i][k] != (unsigned char)i)
                return false;
        return true;
    };
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < count; ++i) {
            if (blocks[i])
                continue;
            sizes[i] = size_for(i + round);
            blocks[i] = static_cast<unsigned char*>(malloc(sizes[i]));
            check(blocks[i] && uintptr_t(blocks[i]) % 16 == 0, "malloc", size_t(i), sizes[i], 0);
            memset(blocks[i], i, sizes[i]);
        }
        for (int i = 0; i < count; ++i)
            check(intact(i), "intact", size_t(i), sizes[i], size_t(round));
        for (int i = round % 3; i < count; i += 3) {
            if (i % 2) {
                free(blocks[i]);
                blocks[i] = nullptr;
                sizes[i] = 0;
                continue;
            }
            const size_t grown = size_for(i + 7) + (i % 4 == 0 ? 5000 : 0);
            unsigned char* q = static_cast<unsigned char*>(realloc(blocks[i], grown));
            check(q != nullptr, "realloc", size_t(i), grown, 0);
            const size_t kept = grown < sizes[i] ? grown : sizes[i];
            for (size_t k = 0; k < kept; ++k)
                if (q[k] != (unsigned char)i) {
                    check(false, "realloc kept", size_t(i), k, grown);
                    break;
                }
            blocks[i] = q;
            sizes[i] = grown;
            memset(q, i, grown);
        }
    }
    for (int i = 0; i < count; ++i) {
        check(intact(i), "intact at the end", size_t(i), sizes[i], 0);
        free(blocks[i]);
    }
    // Growing a block never reaches into the next one.
    for (size_t first = 1; first < 1200; first += 37) {
        unsigned char* a = static_cast<unsigned char*>(malloc(first));
        unsigned char* b = static_cast<unsigned char*>(malloc(first));
        memset(b, 0x5B, first);
        bool ok = a && b;
        for (size_t n = first; ok && n < first + 300; ++n) {
            a = static_cast<unsigned char*>(realloc(a, n));
            ok = a != nullptr;
            if (ok)
                memset(a, 0xEE, n);
            for (size_t k = 0; ok && k < first; ++k)
                ok = b[k] == 0x5B;
        }
        check(ok, "realloc stays in its block", first, 0, 0);
        free(a);
        free(b);
        check(malloc(first) == b, "realloc keeps the next header", first, 0, 0);
    }
    // A freed block serves the next request of its class.
    void* a = malloc(100);
    free(a);
    check(malloc(97) == a, "reuse", 100, 97, 0);
    unsigned char* z = static_cast<unsigned char*>(calloc(300, 7));
    bool zero = z != nullptr;
    for (size_t k = 0; zero && k < 2100; ++k)
        zero = z[k] == 0;
    check(zero, "calloc", 300, 7, 0);
    errno = 0;
    check(calloc(SIZE_MAX / 2, 4) == nullptr && errno == ENOMEM, "calloc overflow", 0, 0, 0);
    errno = 0;
    check(malloc(SIZE_MAX - 8) == nullptr && errno == ENOMEM, "malloc too large", 0, 0, 0);
}

} // namespace

int main() {
    heap();
    moves();
    sets();
    scans();
    compares();
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
