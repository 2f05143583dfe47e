// The program search with a fuzzed name and PATH over a small fixed tree,
// and the file test of "if exist" with a fuzzed pattern:
// "name" 0x1e "PATH value" 0x1e "pattern".
//
// Checked: a name not found leaves the caller's array as it was; a name found
// is one the runtime can run (rt::access), ends in the final component of the
// name searched (with a run extension added when it had none), and fits its
// array; the same search again gives the same; the simple names of the tree
// are found in the current directory with the first extension that exists,
// and with an extension of their own, there too.
// A pattern with wildcards matches as fnmatch does, case-blind and a leading
// dot only by a dot, over the entries of the current directory that resolve.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <ftw.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "corvel.h"
#include "harness.h"

namespace {

// The tree, made once and never changed.
struct Entry {
    const char* name;
    const char* content; // null: a directory
    mode_t mode;
};
const Entry tree[] = {
    {"a.com", "", 0644},
    {"b.exe", "", 0644},
    {"c.bat", "@echo c\n", 0644},
    {"d.btm", "", 0644},
    {"d.bat", "", 0644}, // .bat comes before .btm
    {"Mixed.Com", "", 0644},
    {"tool", "#!/bin/sh\n", 0755},
    {"elf", "\177ELF\2\1\1", 0755},
    {"plain", "#!/bin/sh\n", 0644},
    {"dir.com", nullptr, 0755},
    {"bin", nullptr, 0755},
    {"bin/x.com", "", 0644},
    {"bin/y.bat", "", 0644},
    {"bin/tool2", "#!/bin/sh\n", 0755},
    {"sub dir", nullptr, 0755},
    {"sub dir/z.exe", "", 0644},
    {"deep", nullptr, 0755},
    {"deep/er", nullptr, 0755},
    {"deep/er/w.btm", "", 0644},
    {".hidden.com", "", 0644},
};

// The simple names of the current directory and what they are found as,
// whatever PATH holds: a name with its extension too.
const struct {
    const char* name;
    const char* found;
} simple[] = {{"a", "a.com"},         {"b", "b.exe"},     {"c", "c.bat"},    {"d", "d.bat"},
              {"mixed", "mixed.com"}, {"a.com", "a.com"}, {"c.bat", "c.bat"}};

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

const std::string& tree_dir() {
    static const std::string dir = [] {
        std::string d = fuzz::sandbox() + "-tree";
        ::mkdir(d.c_str(), 0755);
        for (const Entry& e : tree) {
            const std::string p = d + "/" + e.name;
            if (!e.content) {
                ::mkdir(p.c_str(), e.mode);
                continue;
            }
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, e.mode);
            if (fd < 0 || ::write(fd, e.content, strlen(e.content)) < 0)
                fuzz::fail("cannot make the tree", p);
            ::close(fd);
            ::chmod(p.c_str(), e.mode);
        }
        ::symlink("loop", (d + "/loop").c_str());
        ::symlink("nowhere", (d + "/dangling.com").c_str());
        ::mkfifo((d + "/f.bat").c_str(), 0644);
        // Removed at exit, after the string itself is gone: from a copy.
        static char made[4096];
        snprintf(made, sizeof made, "%s", d.c_str());
        atexit([] { ::nftw(made, remove_entry, 16, FTW_DEPTH | FTW_PHYS); });
        return d;
    }();
    return dir;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The final component as the search sees it: after the last backslash, or
// the last slash when there is none, or after the drive.
std::string base_of(const std::string& name) {
    size_t at = name.rfind('\\');
    if (at == name.npos)
        at = name.rfind('/');
    if (at == name.npos)
        at = name.find(':');
    return at == name.npos ? name : name.substr(at + 1);
}

void check_search(const std::string& name) {
    constexpr char guard = char(0xa5);
    char file[rt::max_path + 16];
    memset(file, guard, sizeof file);
    copy_str(file, rt::max_path, name.c_str());
    const std::string before = file;
    const char* found = cv_searchpath(file);
    for (size_t i = rt::max_path; i < sizeof file; ++i)
        fuzz::check(file[i] == guard, "the search wrote past its array", before);
    if (!found) {
        fuzz::check(before == file, "a name not found is left as it was", before);
        return;
    }
    fuzz::check(found == file, "the search returns its array", before);
    const std::string result = file;
    fuzz::check(result.size() < size_t(rt::max_path), "the name found fits", before);
    fuzz::check(rt::access(file, rt::exec_ok) == 0, "the name found can be run",
                [&] { return before + " -> " + result; });
    const std::string base = base_of(before);
    bool tail_ok = ends_with(result, base);
    if (base.find('.') == base.npos)
        for (const char* ext : rt::run_extensions)
            tail_ok |= ends_with(result, base + ext);
    fuzz::check(tail_ok, "the name found ends in the name searched",
                [&] { return before + " -> " + result; });
    (void)is_binary_executable(file);

    char again[rt::max_path];
    copy_str(again, before.c_str());
    fuzz::check(cv_searchpath(again) && result == again, "the same search, the same result",
                before);
}

void check_pattern(const std::string& pattern) {
    const bool wild = pattern.find_first_of("*?") != pattern.npos;
    const bool found = rt::exist(pattern.c_str());
    if (!wild || pattern.find_first_of("/\\[") != pattern.npos || pattern.empty())
        return;
    bool expected = false;
    if (DIR* d = ::opendir(".")) {
        while (const dirent* e = ::readdir(d))
            if (struct stat st;
                strcmp(e->d_name, ".") && strcmp(e->d_name, "..") &&
                ::fnmatch(pattern.c_str(), e->d_name, FNM_CASEFOLD | FNM_PERIOD) == 0 &&
                ::stat(e->d_name, &st) == 0)
                expected = true;
        ::closedir(d);
    }
    fuzz::check(found == expected, "a wildcard pattern matches as fnmatch does", pattern);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::split(data, size, 3);
    const std::string name(parts[0].substr(0, parts[0].find('\0')));
    fuzz::Run run;
    run.read_budget = 1L << 40; // a search ends by itself
    fuzz::begin_run(run);
    if (::chdir(tree_dir().c_str()) != 0)
        fuzz::fail("cannot enter the tree");
    if (parts.size() > 1) {
        const std::string path = "PATH=" + std::string(parts[1].substr(0, parts[1].find('\0')));
        rt::putenv(path.c_str());
    }
    check_search(name);
    for (const auto& s : simple)
        if (name == s.name) {
            char file[rt::max_path];
            copy_str(file, name.c_str());
            fuzz::check(cv_searchpath(file) && strcmp(file, s.found) == 0,
                        "a name of the current directory is found there", name);
        }
    if (parts.size() > 2)
        check_pattern(std::string(parts[2].substr(0, parts[2].find('\0'))));
    fuzz::end_run(fuzz::End::returned);
    return 0;
}
