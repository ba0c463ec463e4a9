// Reading a whole file (or what is left of a stream) into memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "common/file_below.h"

namespace veltro {

struct FileReadLimits {
    // Only a regular file is read; a device, FIFO or folder is refused
    // (EINVAL) without being opened, so it can neither block nor be drained.
    bool regular_only = false;
    // A larger file is refused (EFBIG), even one that grows while it is read.
    std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max();
};

// The file's bytes. Throws SysFailure whose message is `what`, the path and
// the system error with its code and kind:
// "Failed to read file a.md: No such file or directory (os error 2) (kind: NotFound)".
std::string read_whole_file(const std::filesystem::path& path, std::string_view what = "Failed to read file",
                            const FileReadLimits& limits = {});

// The bytes of a file read by read_whole_file_bytes: the buffer is not
// zero-filled before the read fills it. Like a string's, the bytes end in a
// NUL past size().
class FileBytes {
public:
    std::string_view view() const { return data_ ? std::string_view(data_.get(), size_) : std::string_view("", 0); }
    std::size_t size() const { return size_; }
    char* data() { return data_.get(); }
    // Sets the size; bytes past the old size are left unset until written.
    void resize(std::size_t n);

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// read_whole_file into a FileBytes, for large files only looked at.
FileBytes read_whole_file_bytes(const std::filesystem::path& path, std::string_view what = "Failed to read file",
                                const FileReadLimits& limits = {});

// read_whole_file of `relative` below `folder`, resolved as open_below
// resolves it: a name that leads out of the folder fails with EXDEV and
// nothing outside is opened. With `limits.regular_only`, what is opened
// for reading must be the regular file looked at first.
std::string read_file_below(const std::filesystem::path& folder, const std::filesystem::path& relative,
                            std::string_view what = "Failed to read file", const FileReadLimits& limits = {},
                            BelowResolver resolver = system_below_resolver());

// Everything up to the end of the open descriptor (a pipe, a terminal, a
// file); more than `max_size` bytes fail with EFBIG. Throws SysFailure with
// the system error in display form.
std::string read_to_end(int fd, std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max());

}  // namespace veltro
