// Output: standard output buffered (into a file, and on a terminal, where a
// line end writes it), standard error unbuffered and written after what
// standard output holds.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "posix.h"
#include "rt.h"
#include "temp_dir.h"

namespace {

// Sends descriptors 1 and 2 into one file while it lives.
struct Capture {
    std::string path;
    int saved_out, saved_err;
    explicit Capture(const TempDir& tmp) : path(tmp.at("out")) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        saved_out = ::dup(1);
        saved_err = ::dup(2);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    std::string text() const {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    void end() {
        ::dup2(saved_out, 1);
        ::dup2(saved_err, 2);
        ::close(saved_out);
        ::close(saved_err);
    }
};

TEST(RtOutput, BufferingOrderAndPlainText) {
    TempDir tmp;
    rt::fflush(rt::std_out()); // nothing of earlier tests in the capture
    Capture cap(tmp);
    rt::printf("%s %d|", "out", 1);
    rt::fputs("%d plain|", rt::std_out());
    const std::string held = cap.text();
    rt::fprintf(rt::std_err(), "err %d|", 2);
    const std::string after_err = cap.text();
    rt::printf("tail|");
    rt::fflush(rt::std_out());
    errno = ENOENT;
    rt::perror("Internal error");
    const int err_after = errno;
    const std::string all = cap.text();
    cap.end();

    EXPECT_EQ(held, "");
    EXPECT_EQ(after_err, "out 1|%d plain|err 2|");
    EXPECT_EQ(all, "out 1|%d plain|err 2|tail|Internal error: No such file or directory\n");
    EXPECT_EQ(err_after, ENOENT);
}

// On a terminal a call is written at its end when its text holds a line end;
// other text waits, also past fflush (for the key read that follows it), but
// never past text for standard error. The cursor counts what waits.
TEST(RtOutput, TerminalWritesAtLineEnds) {
    struct termios raw = {};
    cfmakeraw(&raw); // the bytes as written, no CR added
    struct winsize ws = {};
    ws.ws_col = 80;
    ws.ws_row = 25;
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, &raw, &ws), 0);
    rt::fflush(rt::std_out());
    const int saved_out = ::dup(1), saved_err = ::dup(2);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    rt_posix::console_init(); // standard output is a terminal now
    auto arrived = [master] {
        std::string text;
        struct pollfd p = {master, POLLIN, 0};
        char buf[256];
        while (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, size_t(n));
        }
        return text;
    };
    rt::printf("\r%s|", "held");
    rt::fflush(rt::std_out());
    const std::string after_flush = arrived();
    const int column = rt::wherex();
    rt::printf("line\n");
    const std::string after_line = arrived();
    rt::printf("waits|");
    rt::fprintf(rt::std_err(), "err|");
    const std::string after_err = arrived();
    rt::printf("\n");
    const std::string last = arrived();
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    rt_posix::console_init(); // back as it was
    ::close(slave);
    ::close(master);

    EXPECT_EQ(after_flush, "");
    EXPECT_EQ(column, 6);
    EXPECT_EQ(after_line, "\rheld|line\n");
    EXPECT_EQ(after_err, "waits|err|");
    EXPECT_EQ(last, "\n");
}

} // namespace
