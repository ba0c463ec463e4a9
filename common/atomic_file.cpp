#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "common/sys_error.h"

namespace veltro {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int code) {
    const SysError error{code};
    throw SysFailure(what + " " + path.string() + ": " + error.display(), error);
}

std::string temp_name(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::minstd_rand random(std::random_device{}());
    return "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(random() % 1000000);
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // Devices and FIFOs cannot be replaced; write to them directly.
        in_place_ = true;
        written_ = target_;
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) fail("Failed to open", target_, errno);
        return;
    }
    if (exists) {
        std::error_code ec;
        if (std::filesystem::is_symlink(target_, ec)) {
            auto resolved = std::filesystem::canonical(target_, ec);
            if (!ec) target_ = std::move(resolved);
        }
    }
    const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        written_ = folder / temp_name(target_);
        fd_ = ::open(written_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        if (errno != EEXIST) fail("Failed to create a temporary file in", folder, errno);
    }
    if (fd_ < 0) fail("Failed to create a temporary file in", folder, EEXIST);
    if (exists && S_ISREG(st.st_mode)) {
        // Keep the mode of the file being replaced.
        (void)::fchmod(fd_, st.st_mode & 07777);
    }
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Failed to write", written_, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void AtomicFile::commit() {
    if (done_) return;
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
    if (!in_place_ && ::rename(written_.c_str(), target_.c_str()) != 0) {
        const int code = errno;
        discard();
        fail("Failed to replace", target_, code);
    }
    done_ = true;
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
