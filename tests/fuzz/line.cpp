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
// or commas, parameters without blanks at either end, a label that fits; the
// argument text changes only by shift; the environment keeps one entry per
// name, each found again by getenv; and when the line returns, no heap block
// and no file handle is left.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <string>

#include "corvel.h"
#include "harness.h"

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
    fuzz::check(n == 0 || (b.parameters[0] != ' ' && b.parameters[n - 1] != ' '),
                "parameters without blanks at either end", b.parameters);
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
        process_line(&b);
        check_record(g);
        check_split(b);
        fuzz::check(strcmp(arguments, b.arguments) == 0, "process_line changed the argument text");
        execute_line(&b);
        check_record(g);
        check_environment();
        if (b.input && b.input != rt::std_in())
            rt::fclose(b.input);
    };
    fuzz::end_run(fuzz::guarded(body));
    return 0;
}
