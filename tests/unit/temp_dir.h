// The scratch directory of the unit tests: a fresh directory under /tmp for
// each object, removed with everything in it when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

struct TempDir {
    std::string path; // absolute, without a slash at the end

    TempDir() {
        char tmpl[] = "/tmp/corvel-test-XXXXXX";
        if (::mkdtemp(tmpl))
            path = tmpl;
        else
            ADD_FAILURE() << "no scratch directory: mkdtemp failed";
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string at(const std::string& name) const { return path + "/" + name; }
    // Writes the bytes to a file under the directory, with the given mode; the
    // directories on the way are made.
    std::string file(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
        const std::string p = at(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        ::chmod(p.c_str(), mode);
        return p;
    }
    // Makes a directory under this one, and its parents.
    std::string dir(const std::string& name) const {
        const std::string p = at(name);
        std::filesystem::create_directories(p);
        return p;
    }
};

// Makes a directory the current one while it lives; the old one is current
// again afterwards.
struct InDir {
    std::string back;
    explicit InDir(const std::string& dir) {
        char old[4096];
        EXPECT_NE(::getcwd(old, sizeof old), nullptr);
        back = old;
        EXPECT_EQ(::chdir(dir.c_str()), 0) << dir;
    }
    ~InDir() { EXPECT_EQ(::chdir(back.c_str()), 0) << back; }
    InDir(const InDir&) = delete;
    InDir& operator=(const InDir&) = delete;
};
