// Output: standard output buffered (not a terminal here), standard error
// unbuffered and written after what standard output holds.
#include <errno.h>
#include <fcntl.h>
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

} // namespace
