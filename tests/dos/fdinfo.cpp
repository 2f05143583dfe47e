// FDINFO.COM: what it was given as standard input, output and error, the DOS
// twin of tests/helpers/fdinfo.c: one line for each of handles 0, 1 and 2,
// "N KIND" with KIND file, con, null, device or closed (from the device
// information of IOCTL 4400h), on standard output.
#include "dostest.h"

using namespace dostest;

extern "C" void dos_start() {
    Text<64> out;
    out.used = 0;
    for (int h = 0; h < 3; ++h) {
        const int info = dos_device_info(h);
        out.put_num(h);
        out.put(info < 0         ? " closed\r\n"
                : !(info & 0x80) ? " file\r\n"
                : info & 0x04    ? " null\r\n"
                : info & 0x03    ? " con\r\n"
                                 : " device\r\n");
    }
    dos_write(1, out.text, unsigned(out.used));
    exit_with(0);
}
