// TPROG.COM: the test program that the cases start, the DOS twin of
// tests/helpers/tprog.c. It writes to standard output:
//   ran [PATH]       its own path, from the end of its environment block,
//                    lower-cased with forward slashes
//   argc=N           1 and the number of words in the command tail, then
//                    [WORD] for each: the tail split as a DOS C runtime
//                    splits it (blanks separate, "..." keeps blanks and loses
//                    its quotes, \" is a quote), with no wildcard expansion;
//                    so the cases see the words that the POSIX build hands a
//                    program
//   NAME=[value] or NAME unset, for each name in TPROG_SHOW (comma-separated)
// and exits with N when a word, or a blank-separated part of one, is exit=N,
// else 0.
#include "dostest.h"

using namespace dostest;

namespace {
Text<1024> out;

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
    out.put("ran [");
    out.put(path);
    out.put("]\r\n");

    char tail[128];
    const uint8_t* t = psp() + 0x80;
    int n = t[0] > 126 ? 126 : t[0];
    memcpy(tail, t + 1, size_t(n));
    tail[n] = 0;
    for (int i = 0; i < n; ++i)
        if (tail[i] == '\r')
            tail[i] = 0;
    // The words, each closed by a NUL; never longer than the tail.
    char words[128];
    int count = 0;
    int len = 0;
    for (const char* p = tail; *p;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (p[0] == '\\' && p[1] == '"') {
                words[len++] = '"';
                p += 2;
            } else if (*p == '"') {
                quoted = !quoted;
                ++p;
            } else {
                words[len++] = *p++;
            }
        }
        words[len++] = 0;
        ++count;
    }
    out.put("argc=");
    out.put_num(count + 1);
    out.put("\r\n");
    for (int i = 0, w = 0; w < count; ++w, i += int(strlen(words + i)) + 1) {
        out.put("[");
        out.put(words + i);
        out.put("]\r\n");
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
            out.put(name);
            if (const char* v = get_var(show, k)) {
                out.put("=[");
                out.put(v);
                out.put("]\r\n");
            } else {
                out.put(" unset\r\n");
            }
            show += k;
            if (*show == ',')
                ++show;
        }
    }
    dos_write(1, out.text, unsigned(out.used));

    int status = 0;
    for (const char* p = words; p < words + len; ++p) {
        const bool start = p == words || *(p - 1) == ' ' || *(p - 1) == 0;
        if (start && strncmp(p, "exit=", 5) == 0) {
            int v = 0;
            for (const char* q = p + 5; *q >= '0' && *q <= '9'; ++q)
                v = v * 10 + (*q - '0');
            status = v;
        }
    }
    exit_with(status);
}
