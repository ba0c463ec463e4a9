// Files named relative to a folder, opened so that the name cannot lead out
// of it: neither an absolute name, nor "..", nor a symbolic link.
#pragma once

#include <filesystem>

namespace veltro {

// An owned file descriptor, closed when destroyed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// How a name is resolved below its folder: by the kernel (openat2 with
// RESOLVE_BENEATH), or, on kernels without openat2, by checking the
// system's resolution of the name against that of the folder and opening
// the resolved name without following links.
enum class BelowResolver { Openat2, Realpath };

// Openat2 where the kernel has it.
BelowResolver system_below_resolver();

// `relative` opened with `flags` (O_CLOEXEC added, and O_NOCTTY but to O_PATH) below
// `folder` (the current folder when empty). An absolute name, or a ".." or
// symbolic link that leads out of the folder, fails with EXDEV. An invalid
// descriptor with errno set on failure.
FileDescriptor open_below(const std::filesystem::path& folder, const std::filesystem::path& relative, int flags,
                          BelowResolver resolver = system_below_resolver());

}  // namespace veltro
