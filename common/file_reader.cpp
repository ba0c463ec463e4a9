/*
 * Reads a descriptor to its end into a string or a FileBytes, under a size cap. The path functions
 * open the file and pass it to read_opened, which checks the open descriptor with fstat and then
 * calls read_into; read_to_end does its own check on a descriptor the caller keeps. The helpers
 * below them return an errno value, and the outer functions turn it into a SysFailure. The cap is
 * tested twice, on the reported size before reading and on the bytes received afterwards.
 */
#include "common/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/sys_error.h"

namespace veltro {
namespace {

constexpr std::size_t kChunk = 65536;

// The code is passed in, so errno is read at the call, before building the message can change it.
[[noreturn]] void fail(std::string_view what, const std::filesystem::path& path, int code) {
    const SysError error{code};
    throw SysFailure(std::string(what) + " " + path.string() + ": " + error.display() + " (kind: " +
                         std::string(error.kind()) + ")",
                     error);
}

// Reads what the descriptor holds until its end, or until more than
// `max_size` bytes were read; `expected` sizes the first buffer. The errno
// of a failed read, or 0. Buffer is std::string or FileBytes.
template <class Buffer>
int read_into(int fd, Buffer& bytes, std::uint64_t expected, std::uint64_t max_size) {
    // One byte past the cap shows that a file is too large.
    const std::uint64_t room = max_size < std::numeric_limits<std::uint64_t>::max() ? max_size + 1 : max_size;
    // The spare byte lets the read that finds the end happen without growing the buffer: for an
    // expected size of 10 it has 11 bytes, 10 are filled, and the next read returns 0. An unknown
    // size starts with one chunk.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(expected == 0 ? kChunk : expected + 1, room)));
    std::size_t filled = 0;
    int code = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // The buffer can only be this large when it holds one byte more than the cap, so
            // reading stops and the caller reports EFBIG from the size.
            if (bytes.size() > max_size) break;
            // Grows by a chunk or by half, whichever is more: 65536, 131072, 196608, then 294912
            // bytes. The cut to `room` still leaves space for the one byte that proves an excess.
            const std::uint64_t grown = std::max<std::uint64_t>(bytes.size() + kChunk, bytes.size() / 2 * 3);
            bytes.resize(static_cast<std::size_t>(std::min(grown, room)));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            code = errno;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return code;
}

// Reads the open file within the limits; with `looked_at` it must be that
// file. The errno of a failure, or 0.
template <class Buffer>
int read_opened(int fd, const FileReadLimits& limits, Buffer& bytes, const struct stat* looked_at = nullptr) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (limits.regular_only && !S_ISREG(st.st_mode)) return EINVAL;
    // Device and inode together identify a file, so a name that now leads to another file than the
    // one looked at is refused.
    if (looked_at && (st.st_dev != looked_at->st_dev || st.st_ino != looked_at->st_ino)) return EINVAL;
    const std::uint64_t expected = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (expected > limits.max_size) return EFBIG;
    if (const int code = read_into(fd, bytes, expected, limits.max_size); code != 0) return code;
    // The file may have grown since fstat, or may have reported no size at all.
    return bytes.size() > limits.max_size ? EFBIG : 0;
}

template <class Buffer>
Buffer read_whole(const std::filesystem::path& path, std::string_view what, const FileReadLimits& limits) {
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    // The type is checked by name first because merely opening a FIFO for reading can block;
    // read_opened checks it again on the descriptor.
    if (limits.regular_only) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) fail(what, path, errno);
        if (!S_ISREG(st.st_mode)) fail(what, path, EINVAL);
        // Should the file be swapped for a FIFO since, the open must not wait.
        flags |= O_NONBLOCK;
    }
    const FileDescriptor fd(::open(path.c_str(), flags));
    if (!fd.ok()) fail(what, path, errno);
    Buffer bytes;
    if (const int code = read_opened(fd.get(), limits, bytes); code != 0) fail(what, path, code);
    return bytes;
}

}  // namespace

void FileBytes::resize(std::size_t n) {
    // Without the test for a null buffer, a first resize(0) would allocate nothing and the NUL
    // below would be written through a null pointer. The capacity leaves out the extra byte for
    // that NUL.
    if (!data_ || n > capacity_) {
        auto bigger = std::make_unique_for_overwrite<char[]>(n + 1);
        if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
        data_ = std::move(bigger);
        capacity_ = n;
    }
    size_ = n;
    data_[n] = '\0';
}

std::string read_whole_file(const std::filesystem::path& path, std::string_view what, const FileReadLimits& limits) {
    return read_whole<std::string>(path, what, limits);
}

FileBytes read_whole_file_bytes(const std::filesystem::path& path, std::string_view what,
                                const FileReadLimits& limits) {
    return read_whole<FileBytes>(path, what, limits);
}

std::string read_file_below(const std::filesystem::path& folder, const std::filesystem::path& relative,
                            std::string_view what, const FileReadLimits& limits, BelowResolver resolver) {
    const std::filesystem::path shown = folder / relative;
    int flags = O_RDONLY;
    struct stat seen {};
    if (limits.regular_only) {
        // Looked at without being opened for reading: a device, FIFO or
        // file over the cap is refused untouched.
        const FileDescriptor place = open_below(folder, relative, O_PATH, resolver);
        if (!place.ok() || ::fstat(place.get(), &seen) != 0) fail(what, shown, errno);
        if (!S_ISREG(seen.st_mode)) fail(what, shown, EINVAL);
        if (static_cast<std::uint64_t>(seen.st_size) > limits.max_size) fail(what, shown, EFBIG);
        flags |= O_NONBLOCK;
    }
    // This resolves the name a second time, so `seen` goes along to read_opened, which compares
    // the two files.
    const FileDescriptor file = open_below(folder, relative, flags, resolver);
    if (!file.ok()) fail(what, shown, errno);
    std::string bytes;
    const int code = read_opened(file.get(), limits, bytes, limits.regular_only ? &seen : nullptr);
    if (code != 0) fail(what, shown, code);
    return bytes;
}

std::string read_to_end(int fd, std::uint64_t max_size) {
    struct stat st {};
    const std::uint64_t expected =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::string bytes;
    // If fstat failed, the expected size is 0 and the read itself delivers the error, such as
    // EBADF for a descriptor of -1.
    int code = expected > max_size ? EFBIG : read_into(fd, bytes, expected, max_size);
    if (code == 0 && bytes.size() > max_size) code = EFBIG;
    if (code != 0) {
        const SysError error{code};
        throw SysFailure(error.display(), error);
    }
    return bytes;
}

}  // namespace veltro
