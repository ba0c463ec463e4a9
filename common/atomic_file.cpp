#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "common/sigpipe_hold.h"
#include "common/sys_error.h"
#include "common/temporary_name.h"
#include "common/write_all.h"

namespace veltro {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int code) {
    const SysError error{code};
    throw SysFailure(what + " " + path.string() + ": " + error.display(), error);
}

// Gives the new file the owner, group and permission bits of the one it
// replaces, as far as this process may: a process that may not give the
// file away still keeps the group when it belongs to it. Owner and group
// come first, as changing them may clear the set-id bits.
void keep_owner_and_mode(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)::fchmod(fd, old.st_mode & 07777);
}

// The path with the symbolic links of its last component followed; the
// last link's target need not exist yet.
std::filesystem::path follow_links(std::filesystem::path path) {
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (hops == 40) fail("Failed to open", path, ELOOP);
        std::error_code ec;
        const std::filesystem::path link = std::filesystem::read_symlink(path, ec);
        if (ec) fail("Failed to open", path, ec.value());
        path = path.parent_path() / link;
    }
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) fail("Failed to open", target_, errno);
    if (exists && S_ISDIR(st.st_mode)) fail("Failed to open", target_, EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // Devices and FIFOs cannot be replaced; write to them directly (also
        // through links such as /dev/stdout that name no file of a folder).
        in_place_ = true;
        written_ = target_;
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) fail("Failed to open", target_, errno);
        return;
    }
    target_ = follow_links(std::move(target_));
    if (exists) {
        // A file the user may not write is not replaced either.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) fail("Failed to open", target_, errno);
        ::close(probe);
    }
    const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        written_ = folder / temporary_name::for_target(target_);
        fd_ = ::open(written_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        if (errno != EEXIST) fail("Failed to create a temporary file in", folder, errno);
    }
    if (fd_ < 0) fail("Failed to create a temporary file in", folder, EEXIST);
    if (exists) keep_owner_and_mode(fd_, st);
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::write(std::string_view bytes) {
    // A pipe written in place may have lost its reader.
    std::optional<SigpipeHold> hold;
    if (in_place_) hold.emplace();
    if (const int code = write_all(fd_, bytes); code != 0) fail("Failed to write", written_, code);
}

void AtomicFile::flush_and_close() {
    if (!in_place_ && ::fsync(fd_) != 0) {
        const int code = errno;
        discard();
        fail("Failed to write", written_, code);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int code = errno;
        discard();
        fail("Failed to write", written_, code);
    }
}

void AtomicFile::commit() {
    if (done_) return;
    flush_and_close();
    if (!in_place_) {
        rename_over_target();
        // What writers of this target that were killed left behind.
        temporary_name::remove_abandoned(target_);
    }
    done_ = true;
}

void AtomicFile::rename_over_target() {
    if (::rename(written_.c_str(), target_.c_str()) != 0) {
        const int code = errno;
        discard();
        fail("Failed to replace", target_, code);
    }
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!done_ && !in_place_ && !written_.empty()) ::unlink(written_.c_str());
    done_ = true;
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    AtomicFile file(target);
    file.write(bytes);
    file.commit();
}

}  // namespace veltro
