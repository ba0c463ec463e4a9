// Writing a whole buffer to a file descriptor.
#pragma once

#include <string_view>

namespace veltro {

// Writes all of `bytes` to `fd`, again after a short write or a signal
// (EINTR). The errno of a failed write, or 0.
int write_all(int fd, std::string_view bytes);

}  // namespace veltro
