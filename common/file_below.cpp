/*
 * Opens a name relative to a folder and refuses one that leads out of it. open_below turns down
 * absolute names itself and passes the rest to one of two helpers: open_beneath has the kernel
 * confine the lookup, open_resolved compares resolved names. Both return a raw descriptor, or -1
 * with errno set, which open_below wraps in an owning FileDescriptor.
 */
#include "common/file_below.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace veltro {

namespace fs = std::filesystem;

namespace {

// openat2 refuses O_PATH together with other flags than these.
int full_flags(int flags) { return flags | O_CLOEXEC | ((flags & O_PATH) ? 0 : O_NOCTTY); }

// No "..", absolute link or symbolic link may lead out of the folder.
int open_beneath(const fs::path& folder, const fs::path& relative, int flags) {
    const FileDescriptor folder_fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.ok()) return -1;
    open_how how{};
    how.flags = static_cast<std::uint64_t>(full_flags(flags));
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, folder_fd.get(), relative.c_str(), &how, sizeof how);
        // The kernel reports EAGAIN when a rename or mount during the lookup kept it from vouching
        // for a "..", so the call is repeated.
        if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
    }
}

// The system's resolution of the name must stay below the system's
// resolution of the folder; the resolved name is then opened without
// following links.
int open_resolved(const fs::path& folder, const fs::path& relative, int flags) {
    char real_folder[PATH_MAX];
    char real_file[PATH_MAX];
    if (!::realpath(folder.c_str(), real_folder)) return -1;
    if (!::realpath((fs::path(real_folder) / relative).c_str(), real_file)) return -1;
    const std::string_view base(real_folder);
    const std::string_view file(real_file);
    // A bare prefix is not enough: "/docs/a" starts with "/doc" but its next character is "s", not
    // "/". The base "/" already ends in the separator. The folder itself is not longer than the
    // base and is refused too.
    const bool below = file.size() > base.size() && file.substr(0, base.size()) == base &&
                       (base == "/" || file[base.size()] == '/');
    if (!below) {
        errno = EXDEV;
        return -1;
    }
    return ::open(real_file, full_flags(flags) | O_NOFOLLOW);
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

BelowResolver system_below_resolver() {
    // Probed once per process; only ENOSYS selects Realpath, any other failure keeps Openat2.
    static const BelowResolver resolver = [] {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
        if (fd >= 0) ::close(static_cast<int>(fd));
        return fd < 0 && errno == ENOSYS ? BelowResolver::Realpath : BelowResolver::Openat2;
    }();
    return resolver;
}

FileDescriptor open_below(const fs::path& folder, const fs::path& relative, int flags, BelowResolver resolver) {
    if (relative.is_absolute()) {
        errno = EXDEV;
        return FileDescriptor();
    }
    // The conditional yields a temporary in both cases, and the reference keeps it alive until the
    // function returns.
    const fs::path& base = folder.empty() ? fs::path(".") : folder;
    if (resolver == BelowResolver::Openat2) return FileDescriptor(open_beneath(base, relative, flags));
    return FileDescriptor(open_resolved(base, relative, flags));
}

}  // namespace veltro
