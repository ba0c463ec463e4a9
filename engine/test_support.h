// Helpers for the engine tests: a scratch folder and runs of veltro_run.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/scratch_testing.h"
#include "common/unprivileged_testing.h"
#include "engine/veltro.h"

namespace veltro::testing {

namespace fs = std::filesystem;

struct RunResult {
    int status = 0;
    std::string error;
    std::string category;
};

inline std::string read_slot(size_t (*copy)(char*, size_t)) {
    std::string buf(1 << 16, '\0');
    buf.resize(copy(buf.data(), buf.size()));
    return buf;
}

inline RunResult run(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    argv.push_back("veltro");
    for (const auto& a : args) argv.push_back(a.c_str());
    RunResult r;
    r.status = veltro_run(argv.data(), static_cast<int32_t>(argv.size()));
    r.error = read_slot(veltro_last_error);
    r.category = read_slot(veltro_last_error_category);
    return r;
}

// Runs the command in a child process without root's right to ignore file
// modes (the tests may run as root). Without root it runs in place.
inline RunResult run_unprivileged(const std::vector<std::string>& args) {
    const std::optional<std::string> out = test_support::run_unprivileged([&] {
        const RunResult r = run(args);
        return std::to_string(r.status) + '\n' + r.category + '\n' + r.error;
    });
    if (!out) return {2, "child could not drop privileges", ""};
    RunResult r;
    const auto first = out->find('\n');
    const auto second = out->find('\n', first + 1);
    r.status = std::stoi(out->substr(0, first));
    r.category = out->substr(first + 1, second - first - 1);
    r.error = out->substr(second + 1);
    return r;
}

using test_support::slurp;
using test_support::spit;

// Runs `body` (returning an exit status) in a forked child whose address
// space is capped at what it holds plus `headroom` bytes. The child's exit
// status, or -1 when it did not exit (a signal ended it, an abort).
template <class Body>
int run_with_little_memory(rlim_t headroom, Body body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        const rlimit cap{limit, limit};
        if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(2);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A fresh folder per test, removed afterwards.
class ScratchTest : public test_support::ScratchTest {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace veltro::testing

namespace veltro::testing {

// Points a standard stream at a file for the lifetime of the object.
class StreamRedirect {
public:
    StreamRedirect(int fd, const fs::path& file, bool for_writing) : fd_(fd) {
        std::fflush(nullptr);
        saved_ = ::dup(fd);
        const int f = for_writing ? ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : ::open(file.c_str(), O_RDONLY);
        ::dup2(f, fd);
        ::close(f);
    }
    ~StreamRedirect() {
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
    }
    StreamRedirect(const StreamRedirect&) = delete;
    StreamRedirect& operator=(const StreamRedirect&) = delete;

private:
    int fd_;
    int saved_;
};

}  // namespace veltro::testing
