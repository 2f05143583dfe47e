// The formatter behind printf and fprintf.
#include <limits.h>
#include <stdarg.h>

#include <gtest/gtest.h>

#include <string>

#include "rtcommon.h"

namespace {

// The formatter's output callback: ctx is the string fmt() passes along, and p is taken by its
// length n, not up to a terminator.
void append(void* ctx, const char* p, size_t n) {
    static_cast<std::string*>(ctx)->append(p, n);
}

// No format attribute on purpose: the unknown conversions are tested too.
std::string fmt(const char* f, ...) {
    std::string out;
    va_list ap;
    va_start(ap, f);
    // The returned count must equal the characters handed to append; checking it here covers every
    // format in these tests.
    const int n = rt_common::format_v(append, &out, f, ap);
    va_end(ap);
    EXPECT_EQ(n, int(out.size())) << "count for " << f;
    return out;
}

TEST(RtFormat, Conversions) {
    EXPECT_EQ(fmt("plain text"), "plain text");
    EXPECT_EQ(fmt("[%s] [%s]", "ab", ""), "[ab] []");
    EXPECT_EQ(fmt("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(fmt("%c%c", 'o', 'k'), "ok");
    // INT_MIN has no positive counterpart in int, so a formatter that just negated the value would
    // overflow.
    EXPECT_EQ(fmt("%d %d %d", 0, -5, INT_MIN), "0 -5 -2147483648");
    EXPECT_EQ(fmt("%u %x %x", 4000000000u, 255u, 0u), "4000000000 ff 0");
    // The expected text is computed because the size of long differs between platforms.
    EXPECT_EQ(fmt("%ld %lu %lx", LONG_MIN, ULONG_MAX, 0xabcdefUL),
              std::to_string(LONG_MIN) + " " + std::to_string(ULONG_MAX) + " abcdef");
    EXPECT_EQ(fmt("100%% %%s"), "100% %s");
}

TEST(RtFormat, WidthAndLeftJustify) {
    EXPECT_EQ(fmt("|%5s|%-5s|", "ab", "ab"), "|   ab|ab   |");
    EXPECT_EQ(fmt("|%3d|%-3d|%4x|", -7, 7, 255u), "| -7|7  |  ff|");
    // Width is a minimum: longer values are never cut.
    EXPECT_EQ(fmt("|%2s|%-1d|", "abcd", 1234), "|abcd|1234|");
    EXPECT_EQ(fmt("|%-3c|%3c|", 'a', 'b'), "|a  |  b|");
    EXPECT_EQ(fmt("%40s", "x"), std::string(39, ' ') + "x");
}

TEST(RtFormat, GroupedDigitsAndZeros) {
    EXPECT_EQ(fmt("%'lu %'u %'d", 4294967295UL, 999u, -1234567), "4,294,967,295 999 -1,234,567");
    // The commas count towards the width: 1,234,567 takes nine places, so a width of 10 adds one
    // space.
    EXPECT_EQ(fmt("|%'10lu|%'-7u|", 1234567UL, 1000u), "| 1,234,567|1,000  |");
    EXPECT_EQ(fmt("%02u-%02u %03x %02u", 7u, 12u, 10u, 123u), "07-12 00a 123");
}

// What the formatter does not know is shown as written and takes no argument.
TEST(RtFormat, UnknownConversionsStayAsText) {
    // Had %q taken an argument, "x" would be gone before %s.
    EXPECT_EQ(fmt("%q %s", "x"), "%q x");
    EXPECT_EQ(fmt("%ls %d", 3), "%ls 3");
    // A lone % at the end must not lead the formatter past the terminator.
    EXPECT_EQ(fmt("end %"), "end %");
}

} // namespace
