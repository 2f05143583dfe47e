// The printf formatter: the few conversions the interpreter uses, nothing more.
#include <string.h>

#include "rtcommon.h"

namespace {

constexpr int max_width = 255; // a wider field is written this wide

// The destination of one format_v call: ctx goes back to write untouched, and total becomes the
// call's result.
struct Out {
    rt_common::write_fn write;
    void* ctx;
    int total;
};

// Counts the bytes handed on, not those written: a carriage return that write adds for a "\n" is
// not in total.
void emit(Out& o, const char* p, size_t n) {
    if (n == 0)
        return;
    o.write(o.ctx, p, n);
    o.total += int(n);
}

// Zero or a negative n writes nothing, so callers need not check that there is anything to fill.
void pad(Out& o, int n) {
    static const char spaces[] = "                ";
    constexpr int chunk = sizeof spaces - 1;
    while (n > 0) {
        const int k = n < chunk ? n : chunk;
        emit(o, spaces, size_t(k));
        n -= k;
    }
}

} // namespace

namespace rt_common {

// Fills the buffer backwards from end and returns the first character. No null is added, so the
// length is end minus the result. Zero still gives one digit; 1234567 grouped gives "1,234,567".
char* put_digits(char* end, unsigned long v, unsigned base, bool group) {
    char* p = end;
    int n = 0;
    do {
        // n counts digits and not commas, and is tested for zero so that no comma follows the last
        // digit.
        if (group && n && n % 3 == 0)
            *--p = ',';
        const unsigned d = unsigned(v % base);
        *--p = char(d < 10 ? '0' + d : 'a' + d - 10);
        v /= base;
        ++n;
    } while (v);
    return p;
}

// True while the text of a name goes out, which tells the receiving write to show control
// characters as glyphs. name_args says that the %s arguments of the current call are names.
bool writing_name = false;
bool name_args = false;

int format_v(write_fn write, void* ctx, const char* fmt, va_list ap) {
    Out o = {write, ctx, 0};
    while (*fmt) {
        const char* run = fmt;
        while (*fmt && *fmt != '%')
            ++fmt;
        emit(o, run, size_t(fmt - run));
        if (!*fmt)
            break;
        const char* conv = fmt++; // the '%'
        bool left = false, group = false;
        for (;; ++fmt)
            if (*fmt == '-')
                left = true;
            else if (*fmt == '\'')
                group = true;
            else
                break;
        const bool zeros = *fmt == '0';
        int width = 0;
        while (*fmt >= '0' && *fmt <= '9') {
            // Tested before multiplying, so width stops at 2559 at most and cannot overflow a
            // 16-bit int; further digits are skipped.
            if (width <= max_width)
                width = width * 10 + (*fmt - '0');
            ++fmt;
        }
        if (width > max_width)
            width = max_width;
        bool is_long = false;
        if (*fmt == 'l') {
            is_long = true;
            ++fmt;
        }
        const char c = *fmt;
        const bool known =
            is_long ? (c == 'd' || c == 'u' || c == 'x')
                    : (c == 's' || c == 'c' || c == 'd' || c == 'u' || c == 'x' || c == '%');
        if (!known) {
            // Not a conversion of ours: show it as written, take no argument.
            if (c)
                ++fmt;
            emit(o, conv, size_t(fmt - conv));
            continue;
        }
        char num[32]; // 20 digits of a 64-bit value and 6 commas
        char* const num_end = num + sizeof num;
        const char* text = num;
        size_t len = 1;
        if (c == 's') {
            text = va_arg(ap, const char*);
            if (!text)
                text = "(null)";
            len = strlen(text);
        } else if (c == 'c') {
            num[0] = char(va_arg(ap, int));
        } else if (c == '%') {
            num[0] = '%';
        } else if (c == 'd') {
            const long v = is_long ? va_arg(ap, long) : long(va_arg(ap, int));
            // Negated as unsigned, since the lowest long has no positive counterpart.
            const unsigned long mag = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
            char* p = put_digits(num_end, mag, 10, group);
            if (v < 0)
                *--p = '-';
            text = p;
            len = size_t(num_end - p);
        } else {
            const unsigned long v =
                is_long ? va_arg(ap, unsigned long) : (unsigned long)va_arg(ap, unsigned);
            char* digits = put_digits(num_end, v, c == 'x' ? 16 : 10, group);
            while (zeros && num_end - digits < width)
                *--digits = '0';
            text = digits;
            len = size_t(num_end - text);
        }
        ++fmt;
        // Negative when the text is wider than its field: it is then written whole, never cut.
        const int fill = width - int(len);
        if (!left)
            pad(o, fill);
        const bool name = rt::name_glyphs && c == 's' && name_args;
        writing_name |= name;
        emit(o, text, len);
        // Clears only what this conversion set: a flag raised by fputs_name around the whole call
        // stays up.
        writing_name &= !name;
        if (left)
            pad(o, fill);
    }
    return o.total;
}

} // namespace rt_common
