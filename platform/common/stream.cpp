// Text-mode input streams over the platform's raw file calls.
//
// Scripts are DOS text files: CR LF reads as LF (also when the pair is split
// by a buffer refill), a lone CR stays, and a Ctrl-Z byte ends the file.
// Positions are raw byte offsets of the next unread byte, so an offset from
// ftell brings fseek back to exactly the same place in the file.
#include "rtcommon.h"

namespace {
constexpr int ctrl_z = 26;
constexpr int end_mark = -1;
} // namespace

struct rt::Stream {
    int handle;
    bool at_end; // end of file, Ctrl-Z or a read error: nothing more is read
    long base;   // file offset of buf[0]
    int pos;     // next unread byte in buf
    int len;     // bytes held in buf
    char* buf;   // stream_buf_size bytes (standard input: stream_block), or null
                 // for an output stream
    // The first CR and the first Ctrl-Z in buf from where each was last
    // looked for (len: none); looked for again once pos has passed it, and
    // -1 (not looked for) after a refill.
    short cr_at;
    short z_at;
    unsigned runs_seen; // program_runs when the buffer was last looked at
    // program_runs + 1 when the last read of a file gave fewer bytes than
    // asked, which is all the file held then; 0 otherwise.
    unsigned short_read;
};

namespace {
char std_in_buf[rt_common::stream_block];
rt::Stream std_in_stream = {rt_common::std_in_handle, false, 0, 0, 0, std_in_buf, -1, -1, 0, 0};
rt::Stream std_out_stream = {rt_common::std_out_handle, true, 0, 0, 0, nullptr, -1, -1, 0, 0};
rt::Stream std_err_stream = {rt_common::std_err_handle, true, 0, 0, 0, nullptr, -1, -1, 0, 0};

// Programs run so far.
unsigned program_runs = 0;

// After a program has run, the bytes of the buffer past the block that pos is
// in are dropped and read again from the file, as a reader of one block at a
// time would read them. (At the end of input nothing more is read anyway.)
void drop_unseen(rt::Stream* s) {
    if (rt_common::stream_buf_size == rt_common::stream_block || s->runs_seen == program_runs)
        return;
    s->runs_seen = program_runs;
    if (s->at_end || s == &std_in_stream)
        return;
    constexpr int block = rt_common::stream_block;
    const int keep = (s->pos + block - 1) / block * block;
    if (keep >= s->len)
        return;
    s->len = keep;
    s->cr_at = -1;
    s->z_at = -1;
    if (rt_common::sys_seek(s->handle, s->base + keep) < 0)
        s->at_end = true;
}

// Makes a byte available at buf[pos]; false at end of file or on a read error,
// both of which end the stream for good (until a seek). A file (never standard
// input, which a pipe or a terminal may give in pieces) that gave less than a
// buffer's worth has given all it held: the next read would find its end, and
// is not made (where that is worth the code, rt::roomy), unless a program has
// run since, which may have written more.
bool fill(rt::Stream* s) {
    if (s->pos < s->len)
        return true;
    if (rt::roomy && s->short_read == program_runs + 1)
        s->at_end = true;
    if (s->at_end || !s->buf)
        return false;
    s->base += s->len;
    s->pos = 0;
    s->len = 0;
    s->cr_at = -1;
    s->z_at = -1;
    const int size = s == &std_in_stream ? rt_common::stream_block : rt_common::stream_buf_size;
    const int n = rt_common::sys_read(s->handle, s->buf, size);
    if (n <= 0) {
        s->at_end = true;
        return false;
    }
    s->len = n;
    if (rt::roomy)
        s->short_read = n < size && s != &std_in_stream ? program_runs + 1 : 0;
    return true;
}

// The place in buf of the first byte c from pos on; len when there is none.
int first_at(const rt::Stream* s, char c) {
    const void* at = memchr(s->buf + s->pos, c, size_t(s->len - s->pos));
    return at ? int(static_cast<const char*>(at) - s->buf) : s->len;
}

// The next byte without consuming it, or end_mark; Ctrl-Z ends the stream.
int peek(rt::Stream* s) {
    if (!fill(s))
        return end_mark;
    const unsigned char c = static_cast<unsigned char>(s->buf[s->pos]);
    if (c == ctrl_z) {
        s->at_end = true;
        return end_mark;
    }
    return c;
}

// The next character after CR LF translation, or end_mark.
int next_char(rt::Stream* s) {
    const int c = peek(s);
    if (c == end_mark)
        return end_mark;
    ++s->pos;
    if (c == '\r' && peek(s) == '\n') {
        ++s->pos;
        return '\n';
    }
    return c;
}
} // namespace

namespace rt {

Stream* std_in() {
    return &std_in_stream;
}
Stream* std_out() {
    return &std_out_stream;
}
Stream* std_err() {
    return &std_err_stream;
}

Stream* fopen(const char* name, const char* mode) {
    if (!name || !mode || mode[0] != 'r')
        return nullptr;
    const int h = rt_common::sys_open(name);
    if (h < 0)
        return nullptr;
    Stream* s = static_cast<Stream*>(rt::malloc(sizeof(Stream) + rt_common::stream_buf_size));
    if (!s) {
        rt_common::sys_close(h);
        return nullptr;
    }
    s->handle = h;
    s->at_end = false;
    s->base = 0;
    s->pos = 0;
    s->len = 0;
    s->buf = reinterpret_cast<char*>(s + 1);
    s->cr_at = -1;
    s->z_at = -1;
    s->runs_seen = program_runs;
    s->short_read = 0;
    return s;
}

int fclose(Stream* s) {
    if (!s || s == &std_in_stream || s == &std_out_stream || s == &std_err_stream)
        return -1;
    const int r = rt_common::sys_close(s->handle);
    rt::free(s);
    return r < 0 ? -1 : 0;
}

// The bytes that need a look of their own (CR, LF, Ctrl-Z) are found with
// memchr; the runs between them are copied whole. A line that stands whole in
// the buffer, with no CR in it but one just before its LF and no Ctrl-Z, is
// taken at once.
char* fgets(char* buf, int size, Stream* s) {
    if (!s || !buf || size < 2)
        return nullptr;
    drop_unseen(s);
    if (s->pos < s->len) {
        const char* from = s->buf + s->pos;
        const int avail = s->len - s->pos < size - 1 ? s->len - s->pos : size - 1;
        if (const void* lf = memchr(from, '\n', size_t(avail))) {
            const int k = int(static_cast<const char*>(lf) - from);
            const int end = s->pos + k; // the LF's place in the buffer
            if (s->cr_at < s->pos)
                s->cr_at = short(first_at(s, '\r'));
            if (s->z_at < s->pos)
                s->z_at = short(first_at(s, ctrl_z));
            const int kept = s->cr_at > end ? k : s->cr_at == end - 1 ? k - 1 : -1;
            if (kept >= 0 && s->z_at > end) {
                memcpy(buf, from, size_t(kept));
                buf[kept] = '\n';
                buf[kept + 1] = 0;
                s->pos = end + 1;
                return buf;
            }
        }
    }
    int n = 0;
    while (n < size - 1 && fill(s)) {
        const char* from = s->buf + s->pos;
        int run = s->len - s->pos;
        if (run > size - 1 - n)
            run = size - 1 - n;
        if (const void* lf = memchr(from, '\n', size_t(run)))
            run = int(static_cast<const char*>(lf) - from);
        if (const void* cr = memchr(from, '\r', size_t(run)))
            run = int(static_cast<const char*>(cr) - from);
        if (const void* z = memchr(from, ctrl_z, size_t(run)))
            run = int(static_cast<const char*>(z) - from);
        memcpy(buf + n, from, size_t(run));
        n += run;
        s->pos += run;
        if (s->pos == s->len || n == size - 1)
            continue;
        const int c = next_char(s);
        if (c == end_mark)
            break;
        buf[n++] = char(c);
        if (c == '\n')
            break;
    }
    if (n == 0)
        return nullptr;
    buf[n] = 0;
    return buf;
}

int feof(Stream* s) {
    return s && s->at_end ? 1 : 0;
}

long ftell(Stream* s) {
    if (!s || !s->buf)
        return -1;
    return s->base + s->pos;
}

int fseek(Stream* s, long offset, int whence) {
    if (!s || !s->buf || whence != seek_set || offset < 0)
        return -1;
    s->pos = 0;
    s->len = 0;
    if (rt_common::sys_seek(s->handle, offset) < 0) {
        // The position is unknown now: end the stream rather than read on from
        // somewhere unexpected.
        s->at_end = true;
        return -1;
    }
    s->base = offset;
    s->at_end = false;
    s->short_read = 0;
    return 0;
}

bool fstamp(Stream* s, FileStamp* stamp) {
    if (!rt::file_stamps || !s || !s->buf || s == &std_in_stream || !stamp)
        return false;
    return rt_common::sys_stamp(s->handle, stamp);
}

} // namespace rt

namespace rt_common {

void note_program_run() {
    ++program_runs;
}

} // namespace rt_common
