// FILTER.COM: the filter that cases put in pipes, the DOS twin of
// tests/helpers/filter.c (DOSBox has no MORE or SORT). It copies its
// standard input to its standard output, each line as [LINE] (a CR before the
// line feed dropped), then writes "lines: N" to its standard error, and exits
// with N when a word of its command tail is exit=N, else 0.
#include "dostest.h"

using namespace dostest;

namespace {
Text<512> out;

void flush() {
    dos_write(1, out.text, unsigned(out.used));
    out.used = 0;
}
} // namespace

extern "C" void dos_start() {
    char words[2][80];
    const int n = tail_words(words);
    int status = 0;
    for (int w = 0; w < n && w < 2; ++w)
        if (strncmp(words[w], "exit=", 5) == 0)
            for (const char* q = words[w] + 5; *q >= '0' && *q <= '9'; ++q)
                status = status * 10 + (*q - '0');
    long lines = 0;
    bool open = false; // within a line, after its "["
    char buf[256];
    for (int got; (got = dos_read(0, buf, sizeof buf)) > 0;) {
        for (int i = 0; i < got; ++i) {
            const char c = buf[i];
            if (out.used > 500)
                flush();
            if (!open) {
                out.put("[");
                open = true;
            }
            if (c == '\n') {
                if (out.used && out.text[out.used - 1] == '\r')
                    --out.used;
                out.put("]\r\n");
                open = false;
                ++lines;
            } else if (c != 26) {
                out.put(&c, 1);
            }
        }
    }
    if (open) {
        out.put("]\r\n");
        ++lines;
    }
    flush();
    out.put("lines: ");
    out.put_num(lines);
    out.put("\r\n");
    dos_write(2, out.text, unsigned(out.used));
    exit_with(status);
}
