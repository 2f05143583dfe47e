// TPROG.COM: the test program that the cases start, the DOS twin of
// tests/helpers/tprog.c. It writes to standard output:
//   ran [PATH]       its own path, from the end of its environment block,
//                    lower-cased with forward slashes
//   argc=N           1, or 2 when the command tail holds text; then [TEXT],
//                    the tail without the blank that leads it (a DOS program
//                    gets its parameter text as one tail, not split into words)
//   NAME=[value] or NAME unset, for each name in TPROG_SHOW (comma-separated)
// and exits with N when the tail contains the word exit=N, else 0.
#include "dosapi.h"

using namespace rt_dos;

namespace {
char out[1024];
int used = 0;

void put(const char* s) {
    while (*s && used < int(sizeof out))
        out[used++] = *s++;
}

void put_num(int v) {
    char d[12];
    int k = 0;
    do {
        d[k++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    char s[2] = {0, 0};
    while (k) {
        s[0] = d[--k];
        put(s);
    }
}

char env[0x8000]; // the largest environment DOS allows
int env_len = 0;

// The environment block: NAME=value\0 ... \0, then a count word and the path.
// The variables end at the first pair of NULs (an empty block is just that
// pair); the count word follows the pair.
void read_env() {
    const uint16_t seg = *reinterpret_cast<uint16_t*>(psp() + 0x2c);
    far_read(env, seg, 0, sizeof env - 1);
    env[sizeof env - 1] = 0;
    int i = 0;
    while (i < int(sizeof env) - 2 && (env[i] || env[i + 1]))
        ++i;
    env_len = i;
}

const char* get_var(const char* name, int n) {
    for (int i = 0; i < env_len; i += int(strlen(env + i)) + 1)
        if (strncmp(env + i, name, size_t(n)) == 0 && env[i + n] == '=')
            return env + i + n + 1;
    return nullptr;
}
} // namespace

extern "C" void dos_start() {
    read_env();
    char path[200];
    {
        const char* p = env + env_len + 4; // past the two NULs and the count word
        int k = 0;
        for (; *p && k < int(sizeof path) - 1; ++p) {
            char c = *p == '\\' ? '/' : *p;
            path[k++] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        }
        path[k] = 0;
    }
    put("ran [");
    put(path);
    put("]\r\n");

    char tail[128];
    const uint8_t* t = psp() + 0x80;
    int n = t[0] > 126 ? 126 : t[0];
    memcpy(tail, t + 1, size_t(n));
    tail[n] = 0;
    for (int i = 0; i < n; ++i)
        if (tail[i] == '\r')
            tail[i] = 0;
    const char* text = tail[0] == ' ' ? tail + 1 : tail;
    put("argc=");
    put_num(*text ? 2 : 1);
    put("\r\n");
    if (*text) {
        put("[");
        put(text);
        put("]\r\n");
    }

    if (const char* show = get_var("TPROG_SHOW", 10)) {
        while (*show) {
            int k = 0;
            while (show[k] && show[k] != ',')
                ++k;
            char name[64];
            const int m = k < 63 ? k : 63;
            memcpy(name, show, size_t(m));
            name[m] = 0;
            put(name);
            if (const char* v = get_var(show, k)) {
                put("=[");
                put(v);
                put("]\r\n");
            } else {
                put(" unset\r\n");
            }
            show += k;
            if (*show == ',')
                ++show;
        }
    }
    dos_write(1, out, unsigned(used));

    int status = 0;
    for (const char* p = text; *p; ++p) {
        const bool start = p == text || *(p - 1) == ' ';
        if (start && strncmp(p, "exit=", 5) == 0) {
            int v = 0;
            for (const char* q = p + 5; *q >= '0' && *q <= '9'; ++q)
                v = v * 10 + (*q - '0');
            status = v;
        }
    }
    Regs r{};
    r.ax = uint16_t(0x4c00 | (status & 0xff));
    int21(r);
    for (;;) {
    }
}
