// A scratch directory for the runtime layer's tests, removed afterwards.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

struct RtTempDir {
    std::string path;
    RtTempDir() {
        char tmpl[] = "/tmp/corvel_rt_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~RtTempDir() { std::filesystem::remove_all(path); }
    std::string at(const std::string& name) const { return path + "/" + name; }
    // Writes the bytes to a file under the directory, with the given mode.
    std::string file(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
        const std::string p = at(name);
        std::ofstream(p, std::ios::binary) << bytes;
        ::chmod(p.c_str(), mode);
        return p;
    }
    std::string dir(const std::string& name) const {
        const std::string p = at(name);
        ::mkdir(p.c_str(), 0755);
        return p;
    }
};
