/*
 * Writes what is left of the view until it is empty, so an empty view makes no system call and
 * returns 0.
 */
#include "common/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace veltro {

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace veltro
