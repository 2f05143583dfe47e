// The line editor: what it leaves in the caller's buffer, called in process
// with keys on a pipe. (What it draws is tested end to end, in
// tests/e2e/cases/editor.case and history.case.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

#include "corvel.h"
#include "temp_dir.h"

namespace {

constexpr char guard = char(0xaa);

// Calls the editor with keys on standard input; its screen output goes to a
// scratch file. The buffer is line_size bytes, of which the editor owns len.
struct EditorCall {
    char buf[line_size + 16];
    std::string output; // every byte the editor wrote
    std::string line() const { return buf; }
};

EditorCall edit(const std::string& keys, int len = edit_len) {
    EditorCall r;
    memset(r.buf, guard, sizeof r.buf);
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(write(in[1], keys.data(), keys.size()), ssize_t(keys.size()));
    close(in[1]);
    const int saved_in = dup(0), saved_out = dup(1);
    const TempDir tmp;
    const int out = open(tmp.at("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(out, 0);
    dup2(in[0], 0);
    dup2(out, 1);
    get_command_line(r.buf, len);
    rt::fflush(rt::std_out());
    char b[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(out, b, sizeof b, at)) > 0; at += n)
        r.output.append(b, size_t(n));
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
    close(in[0]);
    close(out);
    return r;
}

// Every byte after the terminator up to len is 0; nothing past len is touched.
void expect_clean(const EditorCall& r, int len = edit_len) {
    const size_t n = strlen(r.buf);
    ASSERT_LT(n, size_t(len));
    for (int i = int(n); i < len; ++i)
        ASSERT_EQ(r.buf[i], 0) << "byte " << i << " after the terminator";
    for (size_t i = size_t(len); i < sizeof r.buf; ++i)
        ASSERT_EQ(r.buf[i], guard) << "byte " << i << " past the editor's part";
}

const std::string home = std::string("\0G", 2), end = std::string("\0O", 2),
                  left = std::string("\0K", 2), del = std::string("\0S", 2),
                  up = std::string("\0H", 2), down = std::string("\0P", 2),
                  ins = std::string("\0R", 2), bs = "\b", esc = "\x1b";

TEST(Editor, BufferAfterTheTerminatorIsZero) {
    const struct {
        const char* what;
        std::string keys;
        std::string line;
    } cases[] = {
        {"typed", "hello\r", "hello"},
        {"Backspace", "hello" + bs + bs + "\r", "hel"},
        {"Delete", "hello" + home + del + del + "\r", "llo"},
        {"Escape after a long line", std::string(100, 'x') + esc + "ab\r", "ab"},
        {"Enter inside the line", "abcdef" + left + left + left + "\n", "abcdef"},
        {"unknown keys", "ab" + std::string("\0;\0I", 4) + "c\r", "abc"},
        {"insert in front", "bc" + home + "a\r", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EditorCall r = edit(c.keys);
        EXPECT_EQ(r.line(), c.line);
        expect_clean(r);
    }
}

// The editor's limit is the platform's: 119 characters on DOS.
TEST(Editor, LineStopsAtTheEditorsLength) {
    const int most = edit_len - 1;
    const EditorCall r = edit(std::string(most + 11, 'a') + "\r");
    EXPECT_EQ(r.line(), std::string(most, 'a'));
    expect_clean(r);
    // Overwriting inside the full line still works; at its end it would lengthen it.
    const EditorCall o = edit(std::string(most, 'a') + home + ins + "XY" + end + "Z" + ins + "\r");
    EXPECT_EQ(o.line(), "XY" + std::string(most - 2, 'a'));
    expect_clean(o);
    // Insert in front of a full line changes nothing either.
    const EditorCall f = edit(std::string(most, 'b') + home + "Q\r");
    EXPECT_EQ(f.line(), std::string(most, 'b'));
}

TEST(Editor, SmallBufferHoldsOneLessThanItsLength) {
    const EditorCall r = edit("abcdefghijklmnop\r", 8);
    EXPECT_EQ(r.line(), "abcdefg");
    expect_clean(r, 8);
}

TEST(Editor, RecallIsCutToTheBuffer) {
    const std::string longline(110, 'L');
    EXPECT_EQ(edit(longline + "\r").line(), longline);
    // The newest entry is longer than this buffer can hold.
    const EditorCall r = edit(up + "\r", 10);
    EXPECT_EQ(r.line(), std::string(9, 'L'));
    expect_clean(r, 10);
}

TEST(Editor, RecallClearsTheRestOfALongerLine) {
    EXPECT_EQ(edit("ab\r").line(), "ab");
    const EditorCall r = edit(std::string(90, 'z') + up + "\r");
    EXPECT_EQ(r.line(), "ab");
    expect_clean(r);
    // Down comes back to the line as it was typed.
    const EditorCall d = edit("typed" + left + up + down + "!\r");
    EXPECT_EQ(d.line(), "typed!");
}

// The cursor shapes a DECSCUSR sequence (ESC [ n SP q) asks for, in order:
// 'b' a block (n 1 or 2), 'u' an underline (3 or 4), 'd' the default (0).
std::string shapes(const std::string& out) {
    std::string r;
    for (size_t at = 0; (at = out.find("\x1b[", at)) != std::string::npos; ++at) {
        const size_t end = out.find_first_not_of("0123456789", at + 2);
        if (end == std::string::npos || out.compare(end, 2, " q") != 0)
            continue;
        const int n = atoi(out.substr(at + 2, end - at - 2).c_str());
        r += n == 0 ? 'd' : n <= 2 ? 'b' : n <= 4 ? 'u' : '?';
    }
    return r;
}

// Overwrite shows a block cursor, insert an underline; the shape is left to
// the console until the mode first changes. Each test leaves insert on.
TEST(Editor, CursorShapeFollowsTheMode) {
    EXPECT_EQ(shapes(edit("ab\r").output), "");
    const EditorCall r = edit("a\x16"
                              "b" +
                              ins + "c\r");
    EXPECT_EQ(r.line(), "abc");
    EXPECT_EQ(shapes(r.output), "bu");
    // The shape changes between the characters typed in each mode.
    const size_t b = r.output.find('b'), c = r.output.find('c');
    ASSERT_NE(b, std::string::npos);
    EXPECT_NE(r.output.substr(0, b).find(" q"), std::string::npos);
    EXPECT_NE(r.output.substr(b, c - b).find(" q"), std::string::npos);
    // Overwrite carries over to the next line, and so does its shape: no new
    // sequence until the mode changes again.
    EXPECT_EQ(edit(ins + "\r").line(), "");
    const EditorCall o = edit("xyz" + home + "Q\r");
    EXPECT_EQ(o.line(), "Qyz");
    EXPECT_EQ(shapes(o.output), "");
    EXPECT_EQ(shapes(edit(ins + "\r").output), "u");
}

} // namespace
