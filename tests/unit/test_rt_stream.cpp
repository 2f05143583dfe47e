// Script streams: DOS text mode, line length cap, positions that goto can use.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtcommon.h"
#include "temp_dir.h"

namespace {

constexpr int N = rt_common::stream_buf_size;

// Lines of "x" that fill exactly n bytes, so the next byte starts a new block.
std::string filler(int n) {
    std::string s;
    while (int(s.size()) < n) {
        const int room = n - int(s.size());
        const int len = room > 50 ? 49 : room - 1;
        s += std::string(size_t(len), 'x') + "\n";
    }
    return s;
}

std::vector<std::string> lines_of(const std::string& pre, std::vector<std::string> tail) {
    std::vector<std::string> v;
    for (size_t i = 0; i < pre.size();) {
        const size_t j = pre.find('\n', i) + 1;
        v.push_back(pre.substr(i, j - i));
        i = j;
    }
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines; // what fgets(buf, 128) returns, in order
};

std::vector<Case> cases() {
    const std::string a126(126, 'a');
    return {
        {"CR LF reads as LF", "one\r\ntwo\r\n", {"one\n", "two\n"}},
        {"a lone CR stays", "a\rb\nc\r", {"a\rb\n", "c\r"}},
        {"LF alone", "a\n\nb\n", {"a\n", "\n", "b\n"}},
        {"CR LF split by a refill", filler(N - 1) + "\r\nz\n",
         lines_of(filler(N - 1), {"\n", "z\n"})},
        {"CR at a block end, text after", filler(N - 2) + "q\rr\n",
         lines_of(filler(N - 2), {"q\rr\n"})},
        {"Ctrl-Z ends the file",
         "a\nb\x1a"
         "c\n",
         {"a\n", "b"}},
        {"Ctrl-Z after CR", "a\r\x1a\n", {"a\r"}},
        {"127 characters at most", std::string(130, 'a') + "\n", {std::string(127, 'a'), "aaa\n"}},
        {"CR LF as the 127th character", a126 + "\r\nb\n", {a126 + "\n", "b\n"}},
        {"no final newline", "a\nlast", {"a\n", "last"}},
        {"empty file", "", {}},
    };
}

TEST(RtStream, TextModeLinesAndPositions) {
    TempDir tmp;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::string p = tmp.file("s.bat", c.bytes);
        rt::Stream* s = rt::fopen(p.c_str(), "r");
        ASSERT_NE(s, nullptr);
        char buf[128];
        std::vector<long> pos;
        for (const std::string& want : c.lines) {
            pos.push_back(rt::ftell(s));
            ASSERT_EQ(rt::fgets(buf, 128, s), buf);
            EXPECT_EQ(std::string(buf), want);
        }
        EXPECT_EQ(rt::fgets(buf, 128, s), nullptr);
        EXPECT_TRUE(rt::feof(s));
        EXPECT_EQ(rt::fgets(buf, 128, s), nullptr);
        // Every position taken before a line brings that line back.
        for (size_t i = c.lines.size(); i-- > 0;) {
            ASSERT_EQ(rt::fseek(s, pos[i], rt::seek_set), 0);
            EXPECT_FALSE(rt::feof(s));
            ASSERT_EQ(rt::fgets(buf, 128, s), buf);
            EXPECT_EQ(std::string(buf), c.lines[i]) << "after seeking to " << pos[i];
        }
        EXPECT_EQ(rt::fclose(s), 0);
    }
}

// The text-mode rules byte by byte, as a model: what fgets(size) gives, in
// order, and the raw offset after each line.
std::vector<std::pair<std::string, long>> model_lines(const std::string& bytes, int size) {
    std::vector<std::pair<std::string, long>> out;
    size_t i = 0;
    bool ended = false;
    while (!ended) {
        std::string line;
        while (int(line.size()) < size - 1 && i < bytes.size()) {
            const char c = bytes[i];
            if (c == 26) {
                ended = true;
                break;
            }
            ++i;
            if (c == '\r' && i < bytes.size() && bytes[i] == '\n') {
                ++i;
                line += '\n';
                break;
            }
            line += c;
            if (c == '\n')
                break;
        }
        if (i >= bytes.size())
            ended = true;
        if (line.empty())
            break;
        out.emplace_back(line, long(i));
    }
    return out;
}

// Lines of every length with CR, LF and Ctrl-Z anywhere, against the model,
// across block ends and for small and large line buffers.
TEST(RtStream, SweepAgainstTheByteRules) {
    TempDir tmp;
    const char alphabet[] = {'a', 'b', '\r', '\n', 26};
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const size_t len = next() % size_t(3 * N);
        for (size_t k = 0; k < len; ++k) {
            const unsigned r = next() % 100;
            // Mostly text, so that long runs and long lines come up.
            bytes += r < 80 ? 'x' : alphabet[r % (sizeof alphabet - (round % 3 ? 1 : 0))];
        }
        const std::string p = tmp.file("w.bat", bytes);
        for (const int size : {2, 3, 7, 128, 1000}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", size " + std::to_string(size));
            rt::Stream* s = rt::fopen(p.c_str(), "r");
            ASSERT_NE(s, nullptr);
            std::vector<char> buf(size_t(size) + 1);
            for (const auto& [want, offset] : model_lines(bytes, size)) {
                ASSERT_EQ(rt::fgets(buf.data(), size, s), buf.data());
                ASSERT_EQ(std::string(buf.data()), want);
                ASSERT_EQ(rt::ftell(s), offset);
            }
            EXPECT_EQ(rt::fgets(buf.data(), size, s), nullptr);
            EXPECT_EQ(rt::fclose(s), 0);
        }
    }
}

TEST(RtStream, PositionIsTheRawOffsetOfTheNextLine) {
    TempDir tmp;
    rt::Stream* s = rt::fopen(tmp.file("p.bat", "ab\r\ncd\r\n").c_str(), "r");
    ASSERT_NE(s, nullptr);
    char buf[128];
    EXPECT_EQ(rt::ftell(s), 0);
    rt::fgets(buf, 128, s);
    EXPECT_EQ(rt::ftell(s), 4);
    rt::fgets(buf, 128, s);
    EXPECT_EQ(rt::ftell(s), 8);
    rt::fclose(s);
}

TEST(RtStream, OpenFailures) {
    TempDir tmp;
    tmp.dir("sub");
    EXPECT_EQ(rt::fopen(tmp.at("sub").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(rt::fopen(tmp.at("missing.bat").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// Calls that would give nothing useful give a null result instead of an
// empty line, so no reading loop can spin on them.
TEST(RtStream, DegenerateCalls) {
    TempDir tmp;
    rt::Stream* s = rt::fopen(tmp.file("d.bat", "abc\n").c_str(), "r");
    ASSERT_NE(s, nullptr);
    char buf[4];
    EXPECT_EQ(rt::fgets(buf, 1, s), nullptr);
    EXPECT_EQ(rt::fgets(buf, 0, s), nullptr);
    EXPECT_STREQ(rt::fgets(buf, 2, s), "a");
    EXPECT_EQ(rt::fseek(s, -1, rt::seek_set), -1);
    EXPECT_EQ(rt::fclose(s), 0);
    EXPECT_EQ(rt::fopen(tmp.at("d.bat").c_str(), "w"), nullptr);
    EXPECT_EQ(rt::fclose(rt::std_in()), -1); // never closed
    EXPECT_EQ(rt::fgets(buf, 4, rt::std_out()), nullptr);
    EXPECT_EQ(rt::ftell(rt::std_out()), -1);
}

// A read error ends the stream like end of file, so a reading loop stops.
// Standard input is read the same way.
TEST(RtStream, ReadErrorEndsTheStream) {
    TempDir tmp;
    const int saved = ::dup(0);
    const int d = ::open(tmp.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(d, 0);
    ::dup2(d, 0);
    ::close(d);
    char buf[128];
    EXPECT_EQ(rt::fgets(buf, 128, rt::std_in()), nullptr);
    EXPECT_TRUE(rt::feof(rt::std_in()));
    ::dup2(saved, 0);
    ::close(saved);
}

} // namespace
