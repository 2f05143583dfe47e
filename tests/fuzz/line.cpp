// One line through process_line and execute_line, in a console or a script
// context, with a fuzzed environment and alias table. The input, in parts cut
// at 0x1e:
//   flags      'c': the console's context, else a script's (reading s.bat)
//   env        one "NAME=value" a line
//   aliases    one "name=text" a line, defined as the alias command does
//   arguments  the context's argument text (%1, %2 ...)
//   line       the line
//   script     the contents of s.bat
//   keys       standard input (for pause)
//
// Checked besides the sanitizers: nothing is written outside the context
// record (guard bytes on both sides) and every text field stays terminated
// inside its array; the split gives a lower-case command word without blanks
// or commas, parameters without blanks at either end (echo. keeps those at
// its start), a label that fits; the
// argument text changes only by shift; process_line opens no file and makes
// no redirection, and marks the line for its redirections when it holds one
// of < > |; the redirection scan of the expanded line takes out every
// operator outside quotes (its text scanned again holds none) and leaves the
// rest as it was (what a model of the rules, written apart, keeps), its names
// lie inside the line and hold no blank or operator but in quotes; a for
// line is not scanned (its items' lines are), and its loop has ended when the
// line returns; the environment keeps
// one entry per name, each found again by getenv; and when the line returns
// (run as the command loop runs it, with the redirections stubbed), no heap
// block, no file handle, no redirection and no pipeline is left. Then, with
// the argument text as the value of a variable, a loop over its words
// "for %%v in (%FORSET%) do *echo.%%v" writes each word as it is: an item is
// never expanded (a % in it stays), and the words are those of a model of the
// split, written apart (or the line is too long, and says so).
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <ctype.h>
#include <string>
#include <utility>

#include "corvel.h"
#include "harness.h"
#include "rtcommon.h"

namespace {

constexpr unsigned char guard = 0xc3;

struct Guarded {
    unsigned char before[64];
    BATCH_FILE batch;
    unsigned char after[64];
};

template <int N> void check_terminated(const char (&field)[N], const char* name) {
    fuzz::check(memchr(field, 0, N) != nullptr, "a field left without its terminator", name);
}

void check_record(const Guarded& g) {
    for (const unsigned char b : g.before)
        fuzz::check(b == guard, "written before the context record");
    for (const unsigned char b : g.after)
        fuzz::check(b == guard, "written after the context record");
    const BATCH_FILE& b = g.batch;
    check_terminated(b.arguments, "arguments");
    check_terminated(b.command_line, "command_line");
    check_terminated(b.command, "command");
    check_terminated(b.parameters, "parameters");
    check_terminated(b.label, "label");
    check_terminated(b.prompt, "prompt");
}

void check_split(const BATCH_FILE& b) {
    for (const char* c = b.command; *c; ++c)
        fuzz::check(!(*c >= 'A' && *c <= 'Z') && *c != ' ' && *c != ',',
                    "the command word is lower case, without blanks or commas", b.command);
    const size_t n = strlen(b.parameters);
    const bool echo_text = strcmp(b.command, "echo.") == 0; // all after "echo."
    fuzz::check(n == 0 || ((echo_text || b.parameters[0] != ' ') && b.parameters[n - 1] != ' '),
                "parameters without blanks at either end (but for echo. at its start)",
                b.parameters);
}

void check_environment() {
    for (int i = 0; const char* e = rt::env_entry(i); ++i) {
        const char* eq = strchr(e, '=');
        fuzz::check(eq && eq != e, "an environment entry is NAME=value", e);
        const std::string name(e, size_t(eq - e));
        const char* v = rt::getenv(name.c_str());
        fuzz::check(v == eq + 1, "getenv finds the entry of its name (one per name)", e);
    }
}

void define_aliases(std::string_view lines) {
    while (!lines.empty()) {
        const size_t end = lines.find('\n');
        std::string_view one = lines.substr(0, end);
        one = one.substr(0, one.find('\0'));
        BATCH_FILE b;
        memset(&b, 0, sizeof b);
        b.output = rt::std_out();
        copy_str(b.parameters, std::string(one).c_str());
        if (b.parameters[0])
            alias_func(&b);
        lines.remove_prefix(end == lines.npos ? lines.size() : end + 1);
    }
}

std::string text(std::string_view part) {
    return std::string(part.substr(0, part.find('\0')));
}

bool operator_char(char c) {
    return c == '<' || c == '>' || c == '|';
}

// What the scan is to keep of a stage and where the next one starts, by the
// rules in words: a model of them for the check, written apart from the scan.
std::pair<std::string, size_t> model_scan(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == s.npos || s[first] == ':')
        return {s, 0};
    const size_t word = first + (s[first] == '@');
    std::string command = s.substr(word, s.find_first_of(" ,", word) - word);
    for (char& c : command)
        c = char(tolower(static_cast<unsigned char>(c)));
    if (command == "rem" || command == "goto")
        return {s, 0};
    const bool definition = command == "set" || command == "alias";
    std::string kept;
    bool quoted = false;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '"' || quoted) {
            quoted ^= c == '"';
            kept += s[i++];
            continue;
        }
        if (definition && c == '=')
            return {kept + s.substr(i), 0};
        if (c == '|')
            return {kept, i + 1};
        size_t j = i;
        const bool word_start = i == 0 || s[i - 1] == ' ' || operator_char(s[i - 1]);
        const bool numbered = (c == '1' || c == '2') && s.compare(i + 1, 1, ">") == 0 && word_start;
        j += numbered;
        if (s[j] != '<' && s[j] != '>') {
            kept += s[i++];
            continue;
        }
        const bool in = s[j] == '<';
        ++j;
        const bool append = !in && j < s.size() && s[j] == '>';
        j += append;
        while (kept.size() && kept.back() == ' ')
            kept.pop_back();
        if (c == '2' && !append && s.compare(j, 2, "&1") == 0) {
            i = j + 2;
            continue;
        }
        j = s.find_first_not_of(' ', j);
        if (j == s.npos) {
            i = s.size();
        } else if (s[j] == '"') {
            const size_t close = s.find('"', j + 1);
            i = close == s.npos ? s.size() : close + 1;
        } else {
            i = s.find_first_of(" <>|", j);
            i = i == s.npos ? s.size() : i;
        }
    }
    return {kept, 0};
}

// The scan of a stage and its invariants; the next stage's start, or 0.
size_t check_stage(const char* stage_text) {
    char out[line_size];
    STAGE st;
    scan_stage(stage_text, out, &st);
    const std::string line = stage_text;
    const std::string kept = out;
    const size_t end = st.next ? st.next - 1 : line.size(); // the stage's own text
    for (const REDIRECTION& r : st.handle) {
        if (r.how == redirect_none)
            continue;
        const size_t at = size_t(r.name - stage_text);
        fuzz::check(r.name >= stage_text && at + r.len <= end, "a name inside its stage", line);
        const bool quoted = at > 0 && stage_text[at - 1] == '"';
        for (size_t i = 0; i < r.len; ++i) {
            const char c = r.name[i];
            fuzz::check(quoted ? c != '"' : c != ' ' && !operator_char(c),
                        "a name without a blank or an operator, but in quotes", line);
        }
    }
    // The rest of the line as it was.
    const std::pair<std::string, size_t> ruled = model_scan(line);
    const std::string& model = ruled.first;
    fuzz::check(kept == model && st.next == ruled.second, "the scan keeps what the rules keep",
                [&] { return line + "\n-> [" + kept + "]\nnot [" + model + "]"; });
    // Every operator outside quotes taken out: scanned again, the text is as
    // it is (a line the scan does not read stays whole, and so again).
    char again[line_size];
    STAGE st2;
    scan_stage(out, again, &st2);
    const bool whole = kept == line.substr(0, end);
    fuzz::check(kept == again && (whole || (!st2.next && st2.handle[0].how == redirect_none &&
                                            st2.handle[1].how == redirect_none &&
                                            st2.handle[2].how == redirect_none)),
                "the scan's text scanned again holds no operator",
                [&] { return line + "\n->\n" + kept + "\n->\n" + again; });
    return st.next;
}

// The loop over the words of set: what it writes, by the rules in words.
std::string model_loop(const std::string& set) {
    const std::string line = "for %%v in (" + set + ") do *echo.%%v";
    if (line.size() > size_t(rt::line_chars))
        return corvel_messages[msg_LINE_TOO_LONG];
    std::string out;
    for (size_t i = 0; i < set.size();) {
        const size_t end = set.find_first_of(" ,;\t", i);
        const size_t n = (end == set.npos ? set.size() : end) - i;
        if (n)
            out += set.substr(i, n) + "\n";
        i += n + 1;
    }
    return out;
}

// The loop over the words of the argument text, where no other rule (a
// wildcard, a parenthesis, a redirection) takes a hand in what it writes.
void check_loop(const std::string& set) {
    if (set.find_first_of("*?()<>|") != set.npos || set.size() > size_t(rt::value_chars))
        return;
    rt::putenv(("FORSET=" + set).c_str());
    batch_reset(); // what the line left of the loop's state (an interrupt) is gone
    static BATCH_FILE loop;
    memset(&loop, 0, sizeof loop);
    loop.input = rt::std_in();
    loop.output = rt::std_out();
    loop.flags.can_exit = 1;
    copy_str(loop.command_line, "for %%v in (%FORSET%) do *echo.%%v");
    rt_common::flush_stdout();
    const size_t before = fuzz::out_text().size();
    process_line(&loop);
    run_line(&loop);
    rt_common::flush_stdout();
    const std::string wrote = fuzz::out_text().substr(before);
    fuzz::check(wrote == model_loop(set), "a loop writes each word once, as it is",
                [&] { return set + "\n-> [" + wrote + "]\nnot [" + model_loop(set) + "]"; });
    fuzz::check(!loop.flags.in_for, "the loop has ended");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::split(data, size, 7);
    auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string_view(); };
    fuzz::Run run;
    run.keys = part(6);
    fuzz::begin_run(run);
    fuzz::put_file("s.bat", part(5));
    for (std::string_view env = part(1); !env.empty();) {
        const size_t end = env.find('\n');
        rt::putenv(text(env.substr(0, end)).c_str());
        env.remove_prefix(end == env.npos ? env.size() : end + 1);
    }
    define_aliases(part(2));

    static Guarded g;
    memset(&g, guard, sizeof g);
    BATCH_FILE& b = g.batch;
    memset(&b, 0, sizeof b);
    copy_str(b.prompt, "$P$G");
    copy_str(b.arguments, text(part(3)).c_str());
    copy_str(b.command_line, text(part(4)).c_str());
    b.output = rt::std_out();
    b.flags.echo = 1;
    b.flags.can_exit = 1;
    const bool console = part(0).find('c') != std::string_view::npos;

    // Nothing in the body may need a destructor: it may be left by longjmp.
    static char arguments[line_size];
    auto body = [&] {
        b.input = console ? rt::std_in() : rt::fopen("s.bat", "r");
        memcpy(arguments, b.arguments, sizeof arguments);
        const long opens = fuzz::opens();
        const bool for_line = for_variable(b.command_line) >= 0;
        process_line(&b);
        fuzz::check(fuzz::opens() == opens, "process_line opened a file or made a redirection");
        fuzz::check(bool(b.flags.redirects) ==
                        (!for_line && strpbrk(b.command_line, "<>|") != nullptr),
                    "a line but a for line is run with its redirections when it holds < > or |",
                    b.command_line);
        check_record(g);
        check_split(b);
        fuzz::check(strcmp(arguments, b.arguments) == 0, "process_line changed the argument text");
        for (const char* stage = b.command_line; !for_line;) {
            const size_t next = check_stage(stage);
            if (!next)
                break;
            stage += next;
        }
        run_line(&b);
        check_record(g);
        fuzz::check(!b.flags.in_for, "a for loop has ended when its line returns");
        check_environment();
        if (b.input && b.input != rt::std_in())
            rt::fclose(b.input);
        check_loop(arguments);
    };
    fuzz::end_run(fuzz::guarded(body));
    return 0;
}
