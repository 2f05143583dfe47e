/* The program that shows what it was given as standard input, output and
 * error (the twin of tests/dos/fdinfo.cpp): one line for each of 0, 1 and 2,
 * "N KIND" with KIND tty, pipe, file, null, dir, device or closed, on
 * standard output; then, when descriptors above 2 are open (which a started
 * program should never get from the interpreter), "also open: N N ...". */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* kind(int fd) {
    struct stat st, null;
    if (fstat(fd, &st) != 0)
        return "closed";
    if (isatty(fd))
        return "tty";
    if (S_ISFIFO(st.st_mode))
        return "pipe";
    if (S_ISREG(st.st_mode))
        return "file";
    if (S_ISDIR(st.st_mode))
        return "dir";
    if (S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev)
        return "null";
    return "device";
}

int main(void) {
    char text[256];
    int n = 0;
    for (int fd = 0; fd < 3; ++fd)
        n += snprintf(text + n, sizeof text - n, "%d %s\n", fd, kind(fd));
    int others = 0;
    for (int fd = 3; fd < 256 && n < 200; ++fd) {
        if (fcntl(fd, F_GETFD) < 0)
            continue;
        n += snprintf(text + n, sizeof text - n, "%s %d", others++ ? "" : "also open:", fd);
    }
    if (others)
        n += snprintf(text + n, sizeof text - n, "\n");
    /* One write, after the probes: what it reports of standard output is
     * what it was given, whatever the writes. */
    return write(1, text, (size_t)n) == n ? 0 : 1;
}
