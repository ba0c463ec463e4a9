/*
 * Reads a file completely into memory and turns a failed open or read into a SysFailure that names
 * the context, the path and the system error.
 */
#include "convert/writer/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/sys_error.h"

namespace veltro::convert {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& context, int code) {
    const SysError error{code};
    throw SysFailure(context + " " + path.string() + ": " + error.display() + " (kind: " + std::string(error.kind()) + ")", error);
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& path, const std::string& context) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path, context, errno);
    std::string bytes;
    // The size is only a hint for reserving memory. The loop reads until the end of the file, so a
    // file that grows, or a pipe without a size, is still read in full.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A read interrupted by a signal is simply tried again.
            if (errno == EINTR) continue;
            // Saved first, because close may change errno.
            const int code = errno;
            ::close(fd);
            fail(path, context, code);
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace veltro::convert
