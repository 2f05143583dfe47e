// The C string and memory functions for the freestanding DOS build. The block
// moves use rep movsb/stosb; this file is compiled with
// -fno-tree-loop-distribute-patterns, so no loop here turns into a call of
// the function it is part of. The compiler assumes DF = 0 and ES = DS, which
// the whole program keeps.
#include <string.h>

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    char* d = static_cast<char*>(dst);
    const char* s = static_cast<const char*>(src);
    if (d <= s || d >= s + n)
        return memcpy(dst, src, n);
    d += n - 1;
    s += n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    void* d = dst;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    for (; n; --n, ++p, ++q)
        if (*p != *q)
            return *p - *q;
    return 0;
}

// The scans use repne scasb: one instruction for the whole run, where a loop
// takes several a byte.
[[gnu::noinline]] size_t strlen(const char* s) {
    const char* p = s;
    size_t n = size_t(-1);
    asm volatile("repne scasb" : "+D"(p), "+c"(n) : "a"(0) : "memory");
    return size_t(p - s) - 1;
}

char* strcpy(char* dst, const char* src) {
    char* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

char* strncpy(char* dst, const char* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

char* strcat(char* dst, const char* src) {
    strcpy(dst + strlen(dst), src);
    return dst;
}

char* strncat(char* dst, const char* src, size_t n) {
    char* d = dst + strlen(dst);
    for (; n && *src; --n)
        *d++ = *src++;
    *d = 0;
    return dst;
}

int strcmp(const char* a, const char* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, size_t n) {
    for (; n; --n, ++a, ++b) {
        if (*a != *b)
            return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
        if (!*a)
            break;
    }
    return 0;
}

namespace {
// c, not 0, is one of the characters of set: a loop, as the sets are short.
bool in_set(const char* set, char c) {
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}
} // namespace

size_t strspn(const char* s, const char* accept) {
    size_t n = 0;
    while (s[n] && in_set(accept, s[n]))
        ++n;
    return n;
}

size_t strcspn(const char* s, const char* reject) {
    size_t n = 0;
    while (s[n] && !in_set(reject, s[n]))
        ++n;
    return n;
}

[[gnu::noinline]] void* dos_memchr(const void* s, int c, size_t n) {
    if (!n)
        return nullptr;
    const char* p = static_cast<const char*>(s);
    bool found;
    asm volatile("repne scasb" : "+D"(p), "+c"(n), "=@ccz"(found) : "a"(c) : "memory");
    return found ? const_cast<char*>(p - 1) : nullptr;
}

char* dos_strchr(const char* s, int c) {
    return static_cast<char*>(dos_memchr(s, c, strlen(s) + 1));
}

char* dos_strrchr(const char* s, int c) {
    const char* found = nullptr;
    for (;; ++s) {
        if (*s == char(c))
            found = s;
        if (!*s)
            return const_cast<char*>(found);
    }
}

char* dos_strstr(const char* s, const char* find) {
    const size_t n = strlen(find);
    for (; *s; ++s)
        if (strncmp(s, find, n) == 0)
            return const_cast<char*>(s);
    return n ? nullptr : const_cast<char*>(s);
}

char* dos_strpbrk(const char* s, const char* accept) {
    s += strcspn(s, accept);
    return *s ? const_cast<char*>(s) : nullptr;
}

// The compiler's own references: a pure virtual call, and the handle of
// global destructors (never run: the program ends through DOS).
void __cxa_pure_virtual() {}
void* __dso_handle = nullptr;

} // extern "C"
