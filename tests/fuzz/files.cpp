// The search of the file commands and ren's patterns, over files of fuzzed
// names: "names" (one a line) 0x1e "pattern" 0x1e "new pattern".
//
// Checked: a search of the sandbox with a pattern gives exactly the names
// that a small reference matcher (case-blind, "*" any run of characters, dots
// included, "?" any one) says match it, each once; and "ren PATTERN NEW" over
// the files loses and replaces none: the same contents stay, as many files,
// each either under its old name or under the name the rename pattern makes
// of it, and a file that keeps its name though that name was another one's
// is reported.
#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "corvel.h"
#include "harness.h"

namespace {

char lower(char c) {
    return rt::to_lower(c);
}

// The reference: dynamic programming over the pattern and the name.
bool reference_match(const std::string& p, const std::string& n) {
    std::vector<std::vector<bool>> m(p.size() + 1, std::vector<bool>(n.size() + 1));
    m[p.size()][n.size()] = true;
    for (size_t i = p.size(); i-- > 0;)
        for (size_t j = n.size() + 1; j-- > 0;)
            if (p[i] == '*')
                m[i][j] = m[i + 1][j] || (j < n.size() && m[i][j + 1]);
            else
                m[i][j] =
                    j < n.size() && (p[i] == '?' || lower(p[i]) == lower(n[j])) && m[i + 1][j + 1];
    return m[0][0];
}

bool plain_name(const std::string& s) {
    return !s.empty() && s.size() < 40 && s != "." && s != ".." &&
           s.find_first_of(std::string("/\\ \t\n\r\0*?\"", 11)) == s.npos;
}

// The files of the sandbox: name -> contents.
std::map<std::string, std::string> files_now() {
    std::map<std::string, std::string> files;
    DIR* d = ::opendir(".");
    while (d)
        if (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.' && (!e->d_name[1] || !strcmp(e->d_name, "..")))
                continue;
            std::string content;
            const int fd = ::open(e->d_name, O_RDONLY);
            char buf[64];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
                content.append(buf, size_t(n));
            if (fd >= 0)
                ::close(fd);
            files[e->d_name] = content;
        } else {
            ::closedir(d);
            d = nullptr;
        }
    return files;
}

// The name a pattern without wildcards finds: its own spelling, else the
// first in byte order that is the same but for case.
std::string single_match(const std::string& pattern, const std::set<std::string>& names) {
    if (names.count(pattern))
        return pattern;
    for (const auto& n : names)
        if (strcasecmp(n.c_str(), pattern.c_str()) == 0)
            return n;
    return "";
}

void check_search(const std::string& pattern, const std::set<std::string>& names) {
    std::multiset<std::string> found;
    rt::FileInfo info;
    for (bool more = rt::find_first(pattern.c_str(), rt::attr_hidden, &info); more;
         more = rt::find_next(&info))
        found.insert(info.name);
    std::multiset<std::string> expected;
    if (pattern.find_first_of("*?") == pattern.npos) {
        if (!single_match(pattern, names).empty())
            expected = {single_match(pattern, names)};
    } else {
        for (const auto& n : names)
            if (reference_match(pattern, n))
                expected.insert(n);
    }
    fuzz::check(found == expected, "a search gives the names the reference matches", [&] {
        std::string s = pattern + ":";
        for (const auto& n : found)
            s += " " + n;
        s += " /";
        for (const auto& n : expected)
            s += " " + n;
        return s;
    });
}

void check_rename(const std::string& pattern, const std::string& to,
                  const std::map<std::string, std::string>& before,
                  const std::set<std::string>& names) {
    BATCH_FILE batch = {};
    copy_str(batch.parameters, (pattern + " " + to).c_str());
    batch.input = rt::std_in();
    batch.output = rt::std_out();
    ren_func(&batch);
    const std::map<std::string, std::string> after = files_now();
    fuzz::check(after.size() == before.size(), "ren loses no file and makes none", pattern);
    std::multiset<std::string> was, is;
    for (const auto& [n, c] : before)
        was.insert(c);
    for (const auto& [n, c] : after)
        is.insert(c);
    fuzz::check(was == is, "ren replaces no file's bytes", pattern + " " + to);
    // The contents are unique: each tells where its file went.
    std::map<std::string, std::string> where;
    for (const auto& [n, c] : after)
        where[c] = n;
    int stayed = 0;
    for (const auto& [n, c] : before) {
        const std::string& now = where[c];
        char made[rt::max_path];
        const bool named = rename_pattern(n.c_str(), to.c_str(), made, sizeof made);
        // ren passes over hidden files (dot files here), as DOS's does.
        const bool matched = n[0] != '.' && (pattern.find_first_of("*?") == pattern.npos
                                                 ? single_match(pattern, names) == n
                                                 : reference_match(pattern, n));
        if (now != n) {
            fuzz::check(matched && named && now == made,
                        "a file moves to the name the pattern makes", n + " -> " + now);
        } else if (matched && named && strcasecmp(made, n.c_str()) != 0) {
            ++stayed;
        }
    }
    rt::fflush(rt::std_out());
    size_t reports = 0;
    for (size_t at = 0;
         (at = fuzz::out_text().find("Duplicate file name", at)) != std::string::npos; ++at)
        ++reports;
    fuzz::check(reports >= size_t(stayed > 0 ? 1 : 0), "a file left where it was is reported",
                pattern + " " + to);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::split(data, size, 3);
    if (parts.size() < 2)
        return 0;
    fuzz::Run run;
    run.read_budget = 1L << 40;
    fuzz::begin_run(run);
    std::set<std::string> names;
    std::map<std::string, std::string> before;
    std::string list(parts[0]);
    for (size_t at = 0; at <= list.size() && names.size() < 12;) {
        size_t end = list.find('\n', at);
        if (end == list.npos)
            end = list.size();
        const std::string name = list.substr(at, end - at);
        at = end + 1;
        if (!plain_name(name) || names.count(name))
            continue;
        const std::string content = "#" + std::to_string(names.size());
        if (fuzz::put_file(name, content)) {
            names.insert(name);
            before[name] = content;
        }
    }
    const std::string pattern(parts[1].substr(0, parts[1].find('\0')));
    if (!pattern.empty() && pattern.size() < 40 &&
        pattern.find_first_of(std::string("/\\ \t\n\r\"", 7)) == pattern.npos) {
        check_search(pattern, names);
        if (parts.size() > 2) {
            const std::string to(parts[2].substr(0, parts[2].find('\0')));
            if (!to.empty() && to.size() < 40 &&
                to.find_first_of(std::string("/\\ \t\n\r\0\":", 9)) == to.npos)
                check_rename(pattern, to, before, names);
        }
    }
    fuzz::end_run(fuzz::End::returned);
    return 0;
}
