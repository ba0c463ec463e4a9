// Shared helpers of the benchmark programs.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace veltro::bench {

// The third-party corpus: $VELTRO_CORPUS_DIR when set, else the build's.
inline std::filesystem::path corpus_dir() {
    if (const char* env = std::getenv("VELTRO_CORPUS_DIR")) return env;
    return VELTRO_CORPUS_DIR;
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One run of a program.
struct ProcessRun {
    bool ok = false;         // exited with status 0
    bool timed_out = false;  // killed after the time limit
    double seconds = 0;      // wall clock
    double cpu_seconds = 0;  // user + system
    double peak_mb = 0;      // peak resident memory
};

// Runs a program with its standard output going nowhere and its standard
// error into `error_file` (nowhere when empty); killed after
// `limit_seconds` when that is set. A child's peak memory starts from the
// size of this process, so measure before growing big.
inline ProcessRun run_process(const std::vector<std::string>& args, const std::string& error_file = "",
                              double limit_seconds = 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, error_file.empty() ? "/dev/null" : error_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    pid_t pid = 0;
    ProcessRun run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        struct rusage usage {};
        bool reaped = true;
        for (;;) {
            const pid_t done = ::wait4(pid, &status, limit_seconds > 0 ? WNOHANG : 0, &usage);
            if (done == pid) break;
            if (done < 0 && errno == EINTR) continue;
            if (done < 0) {
                reaped = false;  // the child's outcome is unknown: not a success
                break;
            }
            if (elapsed() > limit_seconds) {
                ::kill(pid, SIGKILL);
                run.timed_out = true;
                ::wait4(pid, &status, 0, &usage);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        run.ok = reaped && !run.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
        const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        run.cpu_seconds = secs(usage.ru_utime) + secs(usage.ru_stime);
    }
    run.seconds = elapsed();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The pandoc manual of the corpus, read once; empty when it is absent.
inline const std::string& manual() {
    static const std::string text = read_file(corpus_dir() / "markdown" / "pandoc-manual.md");
    return text;
}

}  // namespace veltro::bench
