// The text-mode stream reader over a file of fuzzed contents, driven by fuzzed
// operations: "contents" 0x1e "operations", each operation two bytes, a letter
// and an argument:
//   g n   fgets with a buffer of n + 1 bytes
//   t .   ftell, the position remembered
//   s k   fseek back to the k-th position remembered (any, modulo their count)
//   z k   fseek to offset 3k (past the end too), or to -1 when k is 255
//   e .   feof
// Each result is compared with a model of DOS text read from raw offsets: CR
// LF reads as LF, a lone CR stays, Ctrl-Z ends the file, and a line is at
// most n characters up to and including its LF. So an ftell/fseek round trip
// must read the same line again, and every position is the raw offset.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

#include "harness.h"
#include "rt.h"

namespace {

constexpr unsigned char ctrl_z = 26;

struct Model {
    std::string_view raw;
    long pos = 0;
    bool at_end = false;

    // The byte at pos, or -1 at the end (which, like Ctrl-Z, ends the stream).
    int peek() {
        if (at_end)
            return -1;
        if (pos >= long(raw.size()) || static_cast<unsigned char>(raw[pos]) == ctrl_z) {
            at_end = true;
            return -1;
        }
        return static_cast<unsigned char>(raw[pos]);
    }

    // fgets: null (false) when nothing was read.
    bool gets(int size, std::string& line) {
        line.clear();
        if (size < 2)
            return false;
        while (int(line.size()) < size - 1) {
            int c = peek();
            if (c < 0)
                break;
            ++pos;
            if (c == '\r' && peek() == '\n') {
                ++pos;
                c = '\n';
            }
            line += char(c);
            if (c == '\n')
                break;
        }
        return !line.empty();
    }

    int seek(long offset) {
        if (offset < 0)
            return -1;
        pos = offset;
        at_end = false;
        return 0;
    }
};

// The line read, NUL bytes and all: the model's line and its terminator.
bool same_line(const std::string& expected, const char* buf) {
    return memcmp(buf, expected.data(), expected.size()) == 0 && buf[expected.size()] == 0;
}

std::string where(const Model& m, size_t op) {
    return "operation " + std::to_string(op) + " at raw offset " + std::to_string(m.pos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::split(data, size, 2);
    const std::string_view contents = parts[0];
    const std::string_view ops = parts.size() > 1 ? parts[1] : std::string_view();

    fuzz::Run run;
    run.read_budget = 1L << 40;
    fuzz::begin_run(run);
    if (!fuzz::put_file("t.txt", contents))
        fuzz::fail("put_file");
    Model m{contents};
    std::vector<long> marks;
    std::string expected;
    char buf[260];

    // Names match case-blind, as DOS names do.
    rt::Stream* s = rt::fopen("T.TXT", "r");
    fuzz::check(s != nullptr, "fopen of an existing file");
    for (size_t i = 0; i < ops.size(); i += 2) {
        const char op = ops[i];
        const unsigned char arg = i + 1 < ops.size() ? static_cast<unsigned char>(ops[i + 1]) : 0;
        switch (op) {
        case 'g': {
            memset(buf, 0x55, sizeof buf);
            const int n = arg + 1;
            const char* got = rt::fgets(buf, n, s);
            const bool want = m.gets(n, expected);
            fuzz::check((got != nullptr) == want, "fgets: a line or none",
                        [&] { return where(m, i); });
            if (got) {
                fuzz::check(got == buf, "fgets returns its buffer", [&] { return where(m, i); });
                fuzz::check(same_line(expected, buf), "fgets: the line read",
                            [&] { return where(m, i) + ": [" + expected + "] / [" + buf + "]"; });
            }
            for (int k = n; k < int(sizeof buf); ++k)
                fuzz::check(buf[k] == 0x55, "fgets wrote past its buffer",
                            [&] { return where(m, i); });
            break;
        }
        case 't': {
            const long at = rt::ftell(s);
            fuzz::check(at == m.pos, "ftell is the raw offset",
                        [&] { return where(m, i) + ", ftell " + std::to_string(at); });
            marks.push_back(at);
            break;
        }
        case 's':
            if (!marks.empty()) {
                const long at = marks[arg % marks.size()];
                fuzz::check(rt::fseek(s, at, rt::seek_set) == m.seek(at), "fseek back",
                            [&] { return where(m, i); });
            }
            break;
        case 'z': {
            const long at = arg == 255 ? -1 : long(arg) * 3;
            fuzz::check(rt::fseek(s, at, rt::seek_set) == m.seek(at), "fseek",
                        [&] { return where(m, i); });
            break;
        }
        case 'e':
            fuzz::check((rt::feof(s) != 0) == m.at_end, "feof", [&] { return where(m, i); });
            break;
        default:
            break;
        }
    }
    // The rest of the file, read to its end in lines as a script is.
    while (rt::fgets(buf, 128, s)) {
        fuzz::check(m.gets(128, expected) && same_line(expected, buf), "reading on to the end",
                    [&] { return where(m, ops.size()); });
    }
    fuzz::check(!m.gets(128, expected) && rt::feof(s), "the end of the file",
                [&] { return where(m, ops.size()); });
    fuzz::check(rt::fclose(s) == 0, "fclose");
    fuzz::end_run(fuzz::End::returned);
    return 0;
}
