#include "desktop/core/local_image.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <variant>

#include "common/file_reader.h"
#include "common/sys_error.h"
#include "convert/image_header/image_header.h"
#include "docx/reader/image_format.h"

namespace veltro::desktop {

namespace fs = std::filesystem;

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// The name as a path relative to the folder; nothing when an absolute name
// lies elsewhere (compared lexically, with the folder as given and as the
// system resolves it).
std::optional<fs::path> relative_name(const fs::path& folder, std::string_view name) {
    if (name.front() != '/') return fs::path(name);
    const fs::path path = fs::path(name).lexically_normal();
    std::error_code ec;
    for (const fs::path& base : {fs::absolute(folder, ec).lexically_normal(), fs::weakly_canonical(folder, ec)}) {
        if (base.empty()) continue;
        const fs::path relative = path.lexically_relative(base);
        if (!relative.empty() && *relative.begin() != ".." && relative != ".") return relative;
    }
    return std::nullopt;
}

// openat2 with RESOLVE_BENEATH: no "..", absolute link or symbolic link may
// lead out of the folder. -1 with errno set on failure.
int open_beneath(int folder_fd, const fs::path& relative, std::uint64_t flags) {
    open_how how{};
    // openat2 refuses O_PATH together with flags other than these.
    how.flags = flags | O_CLOEXEC | ((flags & O_PATH) ? 0 : O_NOCTTY);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, folder_fd, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
    }
}

// Kernels without openat2: the system's resolution of the name must stay
// below the system's resolution of the folder; the resolved name is then
// opened without following links.
int open_resolved(const fs::path& folder, const fs::path& relative, int flags) {
    char real_folder[PATH_MAX];
    char real_file[PATH_MAX];
    if (!::realpath(folder.c_str(), real_folder)) return -1;
    if (!::realpath((fs::path(real_folder) / relative).c_str(), real_file)) return -1;
    const std::string_view base(real_folder);
    const std::string_view file(real_file);
    const bool below = file.size() > base.size() && file.substr(0, base.size()) == base &&
                       (base == "/" || file[base.size()] == '/');
    if (!below) {
        errno = EXDEV;
        return -1;
    }
    return ::open(real_file, flags | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
}

detail::Resolver system_resolver() {
    static const detail::Resolver resolver = [] {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
        if (fd >= 0) ::close(static_cast<int>(fd));
        return fd < 0 && errno == ENOSYS ? detail::Resolver::Realpath : detail::Resolver::Openat2;
    }();
    return resolver;
}

int open_below(detail::Resolver resolver, int folder_fd, const fs::path& folder, const fs::path& relative,
               int flags) {
    if (resolver == detail::Resolver::Openat2) {
        return open_beneath(folder_fd, relative, static_cast<std::uint64_t>(flags));
    }
    return open_resolved(folder, relative, flags);
}

bool small_regular_file(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_size >= 0 &&
           static_cast<std::uint64_t>(info.st_size) <= kMaxLocalImageSize;
}

}  // namespace

bool is_recognised_image(std::string_view bytes) {
    const auto format = convert::detect_image_format(bytes);
    if (const auto* found = std::get_if<std::optional<convert::ImageFormat>>(&format); found && found->has_value()) {
        return true;
    }
    return docx::reader::detect_image_extension(bytes) == "svg";
}

std::optional<std::string> read_local_image(const fs::path& folder, std::string_view name) {
    return detail::read_local_image(folder, name, system_resolver());
}

std::optional<std::string> detail::read_local_image(const fs::path& folder, std::string_view name,
                                                    Resolver resolver) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::optional<fs::path> relative = relative_name(folder, name);
    if (!relative || relative->empty()) return std::nullopt;
    const Fd folder_fd(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.ok()) return std::nullopt;

    // Look at what the name leads to before opening it for reading.
    const Fd place(open_below(resolver, folder_fd.get(), folder, *relative, O_PATH));
    struct stat seen {};
    if (!place.ok() || ::fstat(place.get(), &seen) != 0 || !small_regular_file(seen)) return std::nullopt;

    // Non-blocking, so that a file swapped for a FIFO in between cannot hang
    // the open; it must still be the file looked at.
    const Fd file(open_below(resolver, folder_fd.get(), folder, *relative, O_RDONLY | O_NONBLOCK));
    struct stat opened {};
    if (!file.ok() || ::fstat(file.get(), &opened) != 0 || opened.st_dev != seen.st_dev ||
        opened.st_ino != seen.st_ino || !small_regular_file(opened)) {
        return std::nullopt;
    }
    std::string bytes;
    try {
        bytes = read_to_end(file.get(), kMaxLocalImageSize);  // it may have grown since it was measured
    } catch (const SysFailure&) {
        return std::nullopt;
    }
    if (!is_recognised_image(bytes)) return std::nullopt;
    return bytes;
}

}  // namespace veltro::desktop
