// Replacing a file safely: the bytes go to a temporary file in the target's
// folder, which is renamed over the target only when everything was written.
// On failure (or without commit) the temporary file is removed and the old
// target stays as it was.
#pragma once

#include <filesystem>
#include <string_view>

namespace veltro {

class AtomicFile {
public:
    // Creates the temporary file beside target. Targets that exist and are
    // not regular files (devices, FIFOs) are written in place instead. A
    // symbolic link to an existing file is followed. Throws SysFailure.
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The open descriptor of the file being written.
    int fd() const { return fd_; }
    const std::filesystem::path& target() const { return target_; }
    // The file being written (the target itself when written in place).
    const std::filesystem::path& path() const { return written_; }

    // Appends bytes; throws SysFailure.
    void write(std::string_view bytes);
    // Flushes, closes and renames over the target; throws SysFailure (the
    // temporary file is then removed).
    void commit();
    // Closes and removes the temporary file; never throws.
    void discard() noexcept;

private:
    std::filesystem::path target_;
    std::filesystem::path written_;
    int fd_ = -1;
    bool in_place_ = false;
    bool done_ = false;
};

// Writes bytes to target through an AtomicFile; throws SysFailure.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace veltro
