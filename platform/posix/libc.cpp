// The block moves and scans of the interpreter as linked with musl on x86-64,
// in place of the library's: musl moves a block with rep movsq and single
// bytes around it, which costs more than the whole copy of the short texts the
// interpreter moves all the time (a quarter of the time of a `set` line), and
// scans a byte at a time or a word at a time. Here a short block is moved with
// two loads and two stores that overlap in the middle, a long one 16 bytes at
// a time (SSE2, which every x86-64 has), a very long one with rep movsb; the
// scans and comparisons look at 16 bytes at a time. And an open of its own
// (below).
//
// A scan reads the aligned 16-byte blocks that hold the text: bytes before it
// and after its end that lie in the same block, never in another page.
// This file is compiled with -fno-tree-loop-distribute-patterns, so that no
// loop here turns into a call of the function it is part of.
#include <emmintrin.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/syscall.h>

namespace {

using u8 = unsigned char;

template <typename T> T load(const u8* p) {
    T v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void store(u8* p, T v) {
    __builtin_memcpy(p, &v, sizeof v);
}
__m128i load16(const u8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void store16(u8* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// From here on a forward copy with rep movsb beats the loop.
constexpr size_t rep_threshold = 2048;

// n <= 64 bytes: every load comes before any store, so it moves overlapping
// blocks too.
[[gnu::always_inline]] inline void move_short(u8* d, const u8* s, size_t n) {
    if (n <= 16) {
        if (n >= 8) {
            const uint64_t a = load<uint64_t>(s), b = load<uint64_t>(s + n - 8);
            store(d, a);
            store(d + n - 8, b);
        } else if (n >= 4) {
            const uint32_t a = load<uint32_t>(s), b = load<uint32_t>(s + n - 4);
            store(d, a);
            store(d + n - 4, b);
        } else if (n >= 2) {
            const uint16_t a = load<uint16_t>(s), b = load<uint16_t>(s + n - 2);
            store(d, a);
            store(d + n - 2, b);
        } else if (n) {
            *d = *s;
        }
    } else if (n <= 32) {
        const __m128i a = load16(s), b = load16(s + n - 16);
        store16(d, a);
        store16(d + n - 16, b);
    } else {
        const __m128i a = load16(s), b = load16(s + 16);
        const __m128i c = load16(s + n - 32), e = load16(s + n - 16);
        store16(d, a);
        store16(d + 16, b);
        store16(d + n - 32, c);
        store16(d + n - 16, e);
    }
}

void move_long(u8* d, const u8* s, size_t n) {
    if (uintptr_t(d) - uintptr_t(s) >= n) { // forward: d is below s or past its end
        if (n >= rep_threshold && (d + n <= s || s + n <= d)) {
            asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
            return;
        }
        // Each block is read before the store that could reach it; the last
        // one was read before everything.
        const __m128i last = load16(s + n - 16);
        for (size_t i = 0; i < n - 16; i += 16)
            store16(d + i, load16(s + i));
        store16(d + n - 16, last);
        return;
    }
    const __m128i first = load16(s);
    for (size_t i = n - 16; i > 0; i -= i >= 16 ? 16 : i)
        store16(d + i, load16(s + i));
    store16(d, first);
}

const u8* align16(const u8* p) {
    return reinterpret_cast<const u8*>(uintptr_t(p) & ~uintptr_t(15));
}

// The mask of the bytes of the aligned block at p equal to those of v.
unsigned match16(const u8* p, __m128i v) {
    return unsigned(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), v)));
}

} // namespace

extern "C" {

void* memmove(void* dst, const void* src, size_t n) {
    if (n <= 64)
        move_short(static_cast<u8*>(dst), static_cast<const u8*>(src), n);
    else
        move_long(static_cast<u8*>(dst), static_cast<const u8*>(src), n);
    return dst;
}

// A copy is a move: what serves overlapping blocks serves the others.
void* memcpy(void* dst, const void* src, size_t n) __attribute__((alias("memmove")));

void* memset(void* dst, int c, size_t n) {
    u8* d = static_cast<u8*>(dst);
    if (n >= rep_threshold) {
        asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
        return dst;
    }
    const __m128i v = _mm_set1_epi8(char(c));
    if (n >= 16) {
        for (size_t i = 0; i < n - 16; i += 16)
            store16(d + i, v);
        store16(d + n - 16, v);
        return dst;
    }
    const uint64_t w = 0x0101010101010101ull * u8(c);
    if (n >= 8) {
        store(d, w);
        store(d + n - 8, w);
    } else if (n >= 4) {
        store(d, uint32_t(w));
        store(d + n - 4, uint32_t(w));
    } else {
        for (size_t i = 0; i < n; ++i)
            d[i] = u8(c);
    }
    return dst;
}

void* memchr(const void* src, int c, size_t n) {
    if (!n)
        return nullptr;
    const u8* s = static_cast<const u8*>(src);
    const u8* end = s + n;
    const __m128i v = _mm_set1_epi8(char(c));
    const u8* block = align16(s);
    unsigned m = match16(block, v) >> (s - block);
    if (m) {
        s += __builtin_ctz(m);
        return s < end ? const_cast<u8*>(s) : nullptr;
    }
    // Two blocks a round while both hold bytes of the text.
    for (block += 16; block + 16 < end; block += 32) {
        const unsigned lo = match16(block, v), hi = match16(block + 16, v);
        if (lo | hi) {
            const u8* hit = block + __builtin_ctz(lo | hi << 16);
            return hit < end ? const_cast<u8*>(hit) : nullptr;
        }
    }
    if (block < end && (m = match16(block, v)) != 0 && block + __builtin_ctz(m) < end)
        return const_cast<u8*>(block + __builtin_ctz(m));
    return nullptr;
}

size_t strlen(const char* str) {
    const u8* s = reinterpret_cast<const u8*>(str);
    const __m128i zero = _mm_setzero_si128();
    const u8* block = align16(s);
    unsigned m = match16(block, zero) >> (s - block);
    if (m)
        return size_t(__builtin_ctz(m));
    do {
        block += 16;
        m = match16(block, zero);
    } while (!m);
    return size_t(block + __builtin_ctz(m) - s);
}

char* strchr(const char* str, int c) {
    const u8* s = reinterpret_cast<const u8*>(str);
    const __m128i v = _mm_set1_epi8(char(c)), zero = _mm_setzero_si128();
    const u8* block = align16(s);
    unsigned found = match16(block, v) >> (s - block);
    unsigned end = match16(block, zero) >> (s - block);
    const u8* at = s;
    while (!(found | end)) {
        block += 16;
        found = match16(block, v);
        end = match16(block, zero);
        at = block;
    }
    // The terminator counts as found when c is 0; a c after it does not.
    if (!found || (end && __builtin_ctz(end) < __builtin_ctz(found)))
        return nullptr;
    return const_cast<char*>(reinterpret_cast<const char*>(at + __builtin_ctz(found)));
}

char* strrchr(const char* str, int c) {
    const u8* s = reinterpret_cast<const u8*>(str);
    const __m128i v = _mm_set1_epi8(char(c)), zero = _mm_setzero_si128();
    const u8* block = align16(s);
    const unsigned skip = unsigned(s - block);
    unsigned found = match16(block, v) >> skip << skip;
    unsigned end = match16(block, zero) >> skip << skip;
    const u8* last = nullptr;
    while (!end) {
        if (found)
            last = block + 31 - __builtin_clz(found);
        block += 16;
        found = match16(block, v);
        end = match16(block, zero);
    }
    // What lies after the terminator does not count; the terminator itself
    // does, when c is 0.
    const unsigned first_end = end & -end;
    found &= first_end | (first_end - 1);
    if (found)
        last = block + 31 - __builtin_clz(found);
    return const_cast<char*>(reinterpret_cast<const char*>(last));
}

char* strcpy(char* dst, const char* src) {
    memcpy(dst, src, strlen(src) + 1);
    return dst;
}

// Compares 16 bytes at a time where both texts have them in their pages, else
// one byte; n bounds the bytes compared.
int strncmp(const char* l, const char* r, size_t n) {
    const u8* a = reinterpret_cast<const u8*>(l);
    const u8* b = reinterpret_cast<const u8*>(r);
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    while (i < n) {
        // Either one too near the end of its page: the offsets or-ed are as far.
        if (((uintptr_t(a + i) | uintptr_t(b + i)) & 4095) > 4096 - 16) {
            if (a[i] != b[i] || !a[i])
                return a[i] - b[i];
            ++i;
            continue;
        }
        const __m128i x = load16(a + i), y = load16(b + i);
        const unsigned stop = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, zero)) |
                                       (~_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) & 0xffff));
        if (stop) {
            i += size_t(__builtin_ctz(stop));
            return i < n ? a[i] - b[i] : 0;
        }
        i += 16;
    }
    return 0;
}

int strcmp(const char* l, const char* r) {
    return strncmp(l, r, size_t(-1));
}

// musl follows an open with O_CLOEXEC by a fcntl that sets the flag again,
// for kernels older than 2.6.23: a system call more for every script and
// directory opened. Here the open alone.
int open(const char* name, int flags, ...) {
    unsigned mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, unsigned);
        va_end(ap);
    }
    long r;
    asm volatile("syscall"
                 : "=a"(r)
                 : "a"(long(SYS_open)), "D"(name), "S"(long(flags)), "d"(long(mode))
                 : "rcx", "r11", "memory");
    if (r < 0) {
        errno = int(-r);
        return -1;
    }
    return int(r);
}

} // extern "C"
