// A whole interpreter run: corvel_main with fuzzed arguments, environment,
// keys on standard input and script files, through the real command loop,
// with every program start stubbed (nothing runs).
//
// The input, in parts cut at 0x1e:
//   flags      't': standard output is a terminal, 'u': one with a UTF-8 locale
//   arguments  the words after the program name, split at blanks; "double
//              quotes" group a word
//   env        one "NAME=value" a line
//   keys       standard input
//   files...   each: its name, a line end, its contents; a name starting with
//              '!' is made executable (without the '!')
//
// Checked besides the sanitizers: the run is the same when made again
// (output, status, how it ended: nothing is left over from an earlier run,
// nothing uninitialised is read; not for a run cut off, the longest kind; the
// free space and the times that dir shows are the system's and may move);
// when it returns no heap block, no file handle, no redirection and no
// pipeline is left; nothing goes to standard error but a redirection's
// report (the stub starts every program); the status is one of the
// interpreter's own (0 or 1, the stub's programs giving 0) or one that an
// exit or a choice command left (exit N, a key's place); every program started is a file that can
// be run; and no piece of a script line longer than the limit, nor a byte after a NUL in a line
// that fits, ever counts: the run is the same with each of those bytes made an 'x' (unless a file
// command read a file for its bytes: type shows them all).
#include <algorithm>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <regex>
#include <string>
#include <vector>

#include "corvel.h"
#include "harness.h"

namespace {

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string cur;
    bool in_word = false, quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if ((c == ' ' || c == '\t' || c == '\n') && !quoted) {
            if (in_word)
                out.push_back(cur);
            cur.clear();
            in_word = false;
        } else if (c) {
            cur += c;
            in_word = true;
        }
    }
    if (in_word)
        out.push_back(cur);
    return out;
}

// What of dir's listing the world outside moves (the disk's free space, the
// time a file was made), as marks.
std::string steady(const std::string& out) {
    static const std::regex moving(R"([\d,]+ bytes free|\d\d-\d\d-\d\d +\d+:\d\d[ap])");
    return std::regex_replace(out, moving, "#");
}

struct Result {
    fuzz::End end;
    int status;
    int programs;
    std::string out, err;
    bool exit_set;   // the status is one an exit or a choice command left
    bool bytes_read; // a file command read a file's bytes (not compared)
    bool operator==(const Result& o) const {
        return end == o.end && status == o.status && programs == o.programs && err == o.err &&
               exit_set == o.exit_set && (out == o.out || steady(out) == steady(o.out));
    }
};

// The contents of a script with the bytes that must not count made 'x': every
// byte of a line longer than line_size - 1 characters, and of a line that
// fits, every byte after its first NUL. A line is read as a script is (a CR
// before its LF belongs to the line end, a Ctrl-Z ends the file), and the
// bytes that end lines or the file stay.
std::string without_hidden_bytes(std::string_view text) {
    std::string out(text);
    const size_t end = std::min(out.find('\x1a'), out.size());
    for (size_t start = 0; start < end;) {
        size_t stop = std::min(out.find('\n', start), end);
        const size_t next = stop + 1;
        if (stop < end && stop > start && out[stop - 1] == '\r')
            --stop; // CR LF reads as one LF
        const size_t nul = std::min(out.find('\0', start), stop);
        const size_t hidden = stop - start > size_t(line_size - 1) ? start : nul + 1;
        for (size_t i = hidden; i < stop; ++i)
            out[i] = 'x';
        start = next;
    }
    return out;
}

Result run_once(const std::vector<std::string_view>& parts) {
    const std::string_view flags = parts[0];
    fuzz::Run run;
    run.tty = flags.find_first_of("tu") != flags.npos;
    run.utf8 = flags.find('u') != flags.npos;
    run.keys = parts.size() > 3 ? parts[3] : std::string_view();
    fuzz::begin_run(run);

    if (parts.size() > 2) {
        std::string_view env = parts[2];
        while (!env.empty()) {
            const size_t end = env.find('\n');
            const std::string entry(env.substr(0, end).substr(0, env.substr(0, end).find('\0')));
            rt::putenv(entry.c_str());
            env.remove_prefix(end == env.npos ? env.size() : end + 1);
        }
    }
    for (size_t i = 4; i < parts.size() && i < 12; ++i) {
        std::string_view file = parts[i];
        const size_t nl = file.find('\n');
        std::string_view name = file.substr(0, nl);
        const bool exec = !name.empty() && name[0] == '!';
        if (exec)
            name.remove_prefix(1);
        fuzz::put_file(name, nl == file.npos ? std::string_view() : file.substr(nl + 1), exec);
    }

    std::vector<std::string> args = {"corvel"};
    if (parts.size() > 1)
        for (std::string& w : words(parts[1]))
            args.push_back(std::move(w));
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int status = -1;
    auto body = [&] { status = corvel_main(int(args.size()), argv.data()); };
    const fuzz::End end = fuzz::guarded(body);
    if (end == fuzz::End::terminated)
        status = fuzz::terminate_status();
    const bool exit_set = fuzz::exit_set(status);
    fuzz::end_run(end);
    return {end,
            status,
            fuzz::programs_started(),
            fuzz::out_text(),
            fuzz::err_text(),
            exit_set,
            fuzz::file_bytes_read()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::split(data, size, 12);
    const Result first = run_once(parts);
    // FUZZ_SHOW=1 and one input as the argument: what that run did.
    static const bool show = getenv("FUZZ_SHOW");
    if (show)
        fprintf(stderr, "---- end %d status %d programs %d\n%s\n---- stderr\n%s----\n",
                int(first.end), first.status, first.programs, first.out.c_str(), first.err.c_str());
    for (size_t at = 0; at < first.err.size();) {
        const size_t end = first.err.find('\n', at);
        const std::string line = first.err.substr(at, end - at);
        static const char* const reports[] = {"Syntax error", "File not found - ", "Cannot create ",
                                              "Cannot open "};
        bool report = false;
        for (const char* r : reports)
            report |= line.rfind(r, 0) == 0;
        fuzz::check(report, "text on standard error other than a redirection's report", first.err);
        at = end == first.err.npos ? first.err.size() : end + 1;
    }
    if (first.end != fuzz::End::cut_off)
        fuzz::check(first.status == 0 || first.status == 1 || first.exit_set, "the status",
                    [&] { return std::to_string(first.status); });
    // A run cut off is one of the longest: it is not made twice.
    if (first.end == fuzz::End::cut_off)
        return 0;
    const Result second = run_once(parts);
    fuzz::check(first == second, "the same run again gives the same",
                [&] { return "first:\n" + first.out + "\nsecond:\n" + second.out; });

    // The scripts (files that are not executable) with their hidden bytes made
    // 'x'; not when a file command read files for their bytes (type shows them).
    std::vector<std::string> texts(parts.begin(), parts.end());
    bool changed = false;
    for (size_t i = 4; i < texts.size() && i < 12; ++i) {
        const size_t nl = texts[i].find('\n');
        if (nl == std::string::npos || texts[i][0] == '!')
            continue;
        const std::string body = without_hidden_bytes(std::string_view(texts[i]).substr(nl + 1));
        changed |= body != texts[i].substr(nl + 1);
        texts[i] = texts[i].substr(0, nl + 1) + body;
    }
    if (!changed || first.bytes_read)
        return 0;
    const std::vector<std::string_view> shown(texts.begin(), texts.end());
    const Result plain = run_once(shown);
    fuzz::check(first == plain, "no piece of a line too long, nor what follows a NUL, counts",
                [&] { return "as given:\n" + first.out + "\nmade x:\n" + plain.out; });
    return 0;
}
