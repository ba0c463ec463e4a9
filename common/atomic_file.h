// The one way outputs are written. A regular file is replaced safely: the
// bytes go to a temporary file in the target's folder, which is renamed
// over the target only when everything was written; on failure (or without
// commit) the temporary file is removed and the old target stays whole.
// A symbolic link is followed and its final target replaced; a device, FIFO
// or other file that is not regular is written in place, never renamed over
// (a pipe whose reader is gone fails the write with EPIPE). A hard link is
// replaced, not written through.
#pragma once

#include <filesystem>
#include <string_view>

namespace veltro {

class AtomicFile {
public:
    // Opens the output. An existing regular target keeps its permission bits,
    // and its owner and group as far as the process may set them; one that
    // may not be written fails as opening it for writing would (EACCES,
    // EROFS, ...), a folder with EISDIR. Throws SysFailure.
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The open descriptor of the file being written.
    int fd() const { return fd_; }
    // The file that receives the bytes: the target with its links followed.
    const std::filesystem::path& target() const { return target_; }
    // The file being written (the target itself when written in place).
    const std::filesystem::path& path() const { return written_; }

    // Appends bytes; throws SysFailure.
    void write(std::string_view bytes);
    // Flushes, closes and renames over the target; throws SysFailure (the
    // temporary file is then removed). Then removes the temporary files of
    // this target left by writers that no longer run (killed ones).
    void commit();
    // Closes and removes the temporary file; never throws.
    void discard() noexcept;

private:
    std::filesystem::path target_;
    std::filesystem::path written_;
    int fd_ = -1;
    bool in_place_ = false;
    bool done_ = false;

    void flush_and_close();
    // Renames the written file over the target; throws SysFailure (the
    // temporary file is then removed).
    void rename_over_target();
};

// Writes bytes to target through an AtomicFile; throws SysFailure.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace veltro
