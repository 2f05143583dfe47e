// Redirections and pipes.
//
// The scan, made after % and alias expansion and before the split, reads a
// line from left to right. Outside double quotes (which stay in the text):
//   < NAME            standard input from the file
//   > NAME, 1> NAME   standard output to the file, emptied first
//   >> NAME, 1>> NAME standard output appended to the file
//   2> NAME, 2>> NAME standard error likewise
//   2>&1              standard error to where standard output goes at that point
//   |                 the end of a stage of a pipeline
// A 1 or a 2 belongs to the operator only at the start of a word. Blanks
// around an operator are optional; a name ends at a blank or an operator, and
// one that starts with a double quote at the closing quote. Each redirection
// is taken out of the line with the blanks before it; of two of one kind the
// last counts, and only it is made. Not scanned: a line that starts with a
// colon (a label), a line whose command is rem or goto, and what set and alias
// define after "=". The scan opens nothing: the redirections are made when the
// line runs.
//
// A redirected line's output goes to its files from the command's first byte
// to its last: the echo of a script line comes before, and the newline after
// a command that is not built in after, to where output went before.
#include "corvel.h"

namespace {

constexpr bool is_operator(char c) {
    return c == '<' || c == '>' || c == '|';
}

// The bytes of v that are 0 have their high bit set in the result, the
// lowest of them exactly (those above it may be set too).
constexpr uint64_t zero_bytes(uint64_t v) {
    constexpr uint64_t ones = 0x0101010101010101u;
    return (v - ones) & ~v & (ones << 7);
}

// Asked of every line, which is in a line_size array. Where the library's
// scans are string instructions, three of them take less than a loop that
// tests each byte three times; elsewhere eight bytes are tested at once (on a
// little-endian machine), as long as they lie in the array: an operator
// counts when it comes before the first 0 byte.
bool has_operator(const char* s) {
    if (!rt::scan_by_loop) {
        const size_t n = strlen(s);
        return memchr(s, '<', n) || memchr(s, '>', n) || memchr(s, '|', n);
    }
    size_t i = 0;
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        constexpr uint64_t ones = 0x0101010101010101u;
        for (; i + 8 <= size_t(line_size); i += 8) {
            uint64_t v;
            memcpy(&v, s + i, 8);
            const uint64_t end = zero_bytes(v);
            // < and > are the bytes that are > once bit 1 is set.
            const uint64_t ops =
                zero_bytes((v | ones * 2) ^ (ones * '>')) | zero_bytes(v ^ (ones * '|'));
            if (end | ops)
                return ops && (!end || __builtin_ctzll(ops) < __builtin_ctzll(end));
        }
    }
    for (; s[i]; ++i)
        if (is_operator(s[i]))
            return true;
    return false;
}

// How far into a stage the scan reads, by its command word (the word the
// split takes): to the end, to the first "=" (set, alias), or not at all
// (rem, goto, and a label line).
enum : uint8_t { reach_all, reach_equals, reach_none };

uint8_t reach_of(const char* text) {
    static const char* const names[] = {"rem", "goto", "set", "alias"};
    const Word w = first_word(text, WordEnd::comma);
    const char* p = w.start;
    if (*p == ':')
        return reach_none;
    p += *p == '@';
    const char first = char(*p | 0x20); // letters only: | 0x20 lower-cases
    for (int i = 0; i < 4; ++i) {
        const char* name = names[i];
        if (first != *name) // mostly none of them: the first letter tells
            continue;
        const char* q = p;
        while (*name && (*q | 0x20) == *name)
            ++q, ++name;
        if (!*name && q == w.end)
            return i < 2 ? reach_none : reach_equals;
    }
    return reach_all;
}

// The redirection that starts at p, put into stage: the end of it (operator,
// blanks, name), or null when none starts there.
const char* take_redirection(const char* text, const char* p, STAGE* stage) {
    int handle = 1;
    if ((*p == '1' || *p == '2') && p[1] == '>' &&
        (p == text || is_blank(p[-1]) || is_operator(p[-1])))
        handle = *p++ - '0';
    else if (*p == '<')
        handle = 0;
    else if (*p != '>')
        return nullptr;
    uint8_t how = handle ? rt::open_write + 1 : rt::open_read + 1;
    if (handle && *++p == '>')
        how = rt::open_append + 1;
    const char* name = p += how != rt::open_write + 1;
    bool quoted = false;
    if (handle == 2 && how == rt::open_write + 1 && p[0] == '&' && p[1] == '1') {
        how = redirect_to_output;
        p += 2;
    } else {
        while (is_blank(*name))
            ++name;
        quoted = *name == '"';
        name += quoted;
        for (p = name; *p && (quoted ? *p != '"' : !is_blank(*p) && !is_operator(*p));)
            ++p;
        stage->bad |= p == name;
    }
    stage->handle[handle] = REDIRECTION{name, uint16_t(p - name), how};
    if (handle)
        stage->error_first = handle == 1 && stage->handle[2].how == redirect_to_output;
    return p + (quoted && *p);
}

} // namespace

void scan_stage(const char* text, char* out, STAGE* stage) {
    memset(stage, 0, sizeof *stage);
    uint8_t reach = reach_of(text);
    const char* p = text;
    char* o = out;
    bool quoted = false;
    while (const char c = *p) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && reach != reach_none) {
            if (c == '=' && reach == reach_equals) {
                reach = reach_none;
            } else if (c == '|') {
                stage->next = uint16_t(p + 1 - text);
                break;
            } else if (const char* after = take_redirection(text, p, stage)) {
                while (o > out && is_blank(o[-1]))
                    --o;
                p = after;
                continue;
            }
        }
        *o++ = c;
        ++p;
    }
    *o = 0;
    while (is_blank(*out))
        ++out;
    stage->empty = !*out;
}

namespace {
// The line process_line scanned last: what run_line makes of it.
STAGE line_stage;
} // namespace

namespace {
// Every stage of a pipeline is checked here (scanned into parameters, which
// the split fills afterwards): one that cannot run keeps all from running.
[[gnu::noinline]] const char* scan_operators(BATCH_FILE* batch) {
    const char* line = batch->command_line;
    scan_stage(line, batch->command, &line_stage);
    line_stage.bad |= line_stage.next && line_stage.empty;
    for (uint16_t next = line_stage.next; next;) {
        STAGE stage;
        line += next;
        scan_stage(line, batch->parameters, &stage);
        line_stage.bad |= stage.bad || stage.empty;
        next = stage.next;
    }
    return batch->command;
}
} // namespace

const char* scan_line(BATCH_FILE* batch) {
    batch->flags.redirects = has_operator(batch->command_line);
    return batch->flags.redirects ? scan_operators(batch) : batch->command_line;
}

namespace {

// How the command now running ends: the newline after a command that is not
// built in is written at once, after the line's redirections are undone, or
// not at all (a stage of a pipeline but the last); in a stage a script runs
// nested, never in place of the running one.
enum class Mode : uint8_t { plain, redirected, stage, last_stage };
Mode mode = Mode::plain;
bool newline_due = false;

// What the standard handles were before a stage's redirections; -1: not moved.
struct UNDO {
    int saved[3];
};

void undo(const UNDO& u) {
    for (int h = 0; h < 3; ++h)
        if (u.saved[h] >= 0)
            rt::unredirect(h, u.saved[h], nullptr);
}

// The name of r, terminated, into name (line_size).
[[gnu::noinline]] const char* name_of(const REDIRECTION& r, char* name) {
    memcpy(name, r.name, r.len);
    name[r.len] = 0;
    return name;
}

// The stage's redirections made, in the order they act: standard input, then
// output and error, error first when 2>&1 came before the last >. When one
// cannot be made, the reason is written (to standard error as the line has it
// by then), those before it are undone and the files they made deleted; the
// result is false and the status 1.
[[gnu::noinline]] bool make(const STAGE& stage, UNDO& u) {
    u = UNDO{{-1, -1, -1}};
    int made = 0;
    char name[line_size];
    for (int k = 0; k < 3; ++k) {
        const int h = k == 0 ? 0 : (k == 1) == stage.error_first ? 2 : 1;
        const uint8_t how = stage.handle[h].how;
        if (how == redirect_none)
            continue;
        bool created = false;
        name_of(stage.handle[h], name);
        const int saved = how == redirect_to_output ? rt::redirect_to(h, 1)
                                                    : rt::redirect(h, name, how - 1, &created);
        if (saved >= 0) {
            u.saved[h] = saved;
            made |= created << h;
            continue;
        }
        if (saved == rt::not_found) {
            rt::fprintf(rt::std_err(), "File not found - %s\n", name);
        } else {
            char what[line_size + 16];
            const char* verb = h ? "Cannot create " : "Cannot open ";
            const size_t n = strlen(verb);
            memcpy(what, verb, n);
            name_of(stage.handle[h], what + n);
            rt::perror(what);
        }
        for (int j = 0; j < 3; ++j)
            if (u.saved[j] >= 0)
                rt::unredirect(j, u.saved[j],
                               made >> j & 1 ? name_of(stage.handle[j], name) : nullptr);
        last_status = 1;
        return false;
    }
    return true;
}

// Runs the command split in batch with the redirections of stage (read only
// before the command runs), ending as m says. Kept out of run_line, whose
// frame is on the stack at every level of nesting.
[[gnu::noinline]] void run_stage(BATCH_FILE* batch, const STAGE& stage, Mode m) {
    UNDO u;
    if (!make(stage, u))
        return;
    const Mode outer = mode;
    const bool outer_due = newline_due;
    mode = m;
    newline_due = false;
    batch->flags.chained = 0;
    execute_line(batch);
    if (batch->flags.chained) {
        // The script that took this one's place runs here, redirected.
        mode = Mode::plain;
        run_batch(batch);
    }
    undo(u);
    if (newline_due)
        rt::fputs("\n", batch->output);
    mode = outer;
    newline_due = outer_due;
}

// Each stage starts with the status the line started with; the pipeline's is
// the last one's. The stages are taken from a copy of the line, which a stage
// run here may overwrite (goto).
[[gnu::noinline]] void run_pipeline(BATCH_FILE* batch) {
    static const char pipe_error[] = "Cannot create pipe";
    char text[line_size];
    copy_str(text, batch->command_line);
    const int before = last_status;
    int status = 1;
    rt::Pipeline* p = rt::pipeline_open(batch->input);
    if (!p)
        rt::perror(pipe_error);
    for (const char* t = text; p;) {
        STAGE stage;
        scan_stage(t, batch->command, &stage);
        const int here = rt::pipeline_stage(p, !stage.next);
        if (here < 0) {
            rt::perror(pipe_error);
            break;
        }
        if (here) {
            split_line(batch, batch->command);
            last_status = before;
            run_stage(batch, stage, stage.next ? Mode::stage : Mode::last_stage);
            status = last_status;
            if (!rt::pipeline_stage_done(p, status))
                break;
        }
        if (!stage.next)
            break;
        t += stage.next;
    }
    last_status = p ? rt::pipeline_close(p, status) : 1;
}

} // namespace

void run_line(BATCH_FILE* batch) {
    if (!batch->flags.redirects) {
        const Mode outer = mode;
        mode = Mode::plain;
        execute_line(batch);
        mode = outer;
    } else if (line_stage.bad) {
        rt::fputs("Syntax error\n", rt::std_err());
        last_status = 1;
    } else if (line_stage.next) {
        run_pipeline(batch);
    } else {
        run_stage(batch, line_stage, Mode::redirected);
    }
}

void command_newline(BATCH_FILE* batch) {
    if (mode == Mode::plain)
        rt::fputs("\n", batch->output);
    else if (mode != Mode::stage)
        newline_due = true;
}

bool scripts_nest() {
    return mode >= Mode::stage;
}

void redir_reset() {
    mode = Mode::plain;
    newline_due = false;
}
