// The C string and memory functions of the freestanding DOS build
// (platform/dos/libc.cpp). The searching functions have the const-correct C++
// overloads that a hosted C++ library gives, so code that builds here builds
// there too.
#pragma once

#include <stddef.h>

extern "C" {
void* memcpy(void* dst, const void* src, size_t n);
// Unlike memcpy, the two ranges may overlap.
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);
char* strcpy(char* dst, const char* src);
// Writes no NUL when src has n or more characters, so the caller must then end dst itself.
char* strncpy(char* dst, const char* src, size_t n);
char* strcat(char* dst, const char* src);
// n limits what is taken from src, not the room in dst: up to n + 1 bytes are added, counting the
// NUL.
char* strncat(char* dst, const char* src, size_t n);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
size_t strspn(const char* s, const char* accept);
size_t strcspn(const char* s, const char* reject);
// Two overloads of one name cannot both have C linkage, so each search is a single C function
// under its own name, taking const and returning non-const; the inline pairs below restore the
// const.
void* dos_memchr(const void* s, int c, size_t n);
char* dos_strchr(const char* s, int c);
char* dos_strrchr(const char* s, int c);
char* dos_strstr(const char* s, const char* find);
char* dos_strpbrk(const char* s, const char* accept);
}

inline void* memchr(void* s, int c, size_t n) {
    return dos_memchr(s, c, n);
}
inline const void* memchr(const void* s, int c, size_t n) {
    return dos_memchr(s, c, n);
}
inline char* strchr(char* s, int c) {
    return dos_strchr(s, c);
}
inline const char* strchr(const char* s, int c) {
    return dos_strchr(s, c);
}
inline char* strrchr(char* s, int c) {
    return dos_strrchr(s, c);
}
// has_run_extension gets here with a const name: "a.b.com" gives ".com".
inline const char* strrchr(const char* s, int c) {
    return dos_strrchr(s, c);
}
inline char* strstr(char* s, const char* f) {
    return dos_strstr(s, f);
}
inline const char* strstr(const char* s, const char* f) {
    return dos_strstr(s, f);
}
inline char* strpbrk(char* s, const char* a) {
    return dos_strpbrk(s, a);
}
// Null when no character matches, which callers use as a wildcard test.
inline const char* strpbrk(const char* s, const char* a) {
    return dos_strpbrk(s, a);
}
