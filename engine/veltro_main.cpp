// The host program: runs one veltro command with this process's arguments,
// reports a failure (message, then category) on standard error and exits
// with the run's return value.
#include <csignal>
#include <cstdio>
#include <vector>

#include "engine/veltro.h"

namespace {

std::vector<char> copy_slot(size_t (*copy)(char*, size_t)) {
    std::vector<char> buf(4096);
    for (;;) {
        const size_t n = copy(buf.data(), buf.size());
        if (n + 1 < buf.size() - 3) {  // not cut: a cut leaves at most 3 bytes unused
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output is reported as an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const int32_t status = veltro_run(argv, static_cast<int32_t>(argc));
    if (status != 0) {
        const std::vector<char> message = copy_slot(veltro_last_error);
        const std::vector<char> category = copy_slot(veltro_last_error_category);
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
        std::fwrite(category.data(), 1, category.size(), stderr);
        std::fputc('\n', stderr);
    }
    return status;
}
