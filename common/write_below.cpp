#include "common/write_below.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_below.h"
#include "common/sys_error.h"
#include "common/temporary_name.h"
#include "common/write_all.h"

namespace veltro {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& target, int code) {
    const SysError error{code};
    throw SysFailure("Failed to write " + target.string() + ": " + error.display(), error);
}

[[noreturn]] void fail_link(const fs::path& target, const fs::path& link) {
    throw SysFailure("Failed to write " + target.string() + ": " + link.string() + " is a symbolic link",
                     SysError{ELOOP});
}

// What the name is in the folder, links not followed; false when nothing is there.
bool look(int dir, const std::string& name, struct stat& info, const fs::path& target) {
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno != ENOENT) fail(target, errno);
    return false;
}

// The subfolder `name` of `dir`, made when missing; never a link.
FileDescriptor enter(int dir, const std::string& name, const fs::path& shown, const fs::path& target) {
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) fail(target, errno);
    struct stat info {};
    if (!look(dir, name, info, target)) fail(target, ENOENT);
    if (S_ISLNK(info.st_mode)) fail_link(target, shown);
    // Should it have become a link since, O_NOFOLLOW opens the link itself,
    // which O_DIRECTORY refuses.
    FileDescriptor sub(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.ok()) fail(target, errno);
    return sub;
}

}  // namespace

void write_file_below(const fs::path& folder, const fs::path& relative, std::string_view bytes,
                      bool keep_present) {
    const fs::path target = folder / relative;
    if (relative.empty() || relative.is_absolute() || !relative.has_filename()) fail(target, EINVAL);
    for (const fs::path& part : relative) {
        if (part == "." || part == "..") fail(target, EINVAL);
    }

    // The folder itself is the user's choice: its own path may hold links.
    std::vector<FileDescriptor> folders;
    folders.emplace_back(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folders.back().ok()) fail(target, errno);
    fs::path shown = folder;
    for (const fs::path& part : relative.parent_path()) {
        shown /= part;
        folders.push_back(enter(folders.back().get(), part.string(), shown, target));
    }
    const int dir = folders.back().get();

    const std::string name = relative.filename().string();
    struct stat info {};
    if (look(dir, name, info, target) && S_ISLNK(info.st_mode)) fail_link(target, target);

    const std::string temporary = temporary_name::for_target(target);
    const int fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) fail(target, errno);
    int code = write_all(fd, bytes);
    if (::close(fd) != 0 && code == 0 && errno != EINTR) code = errno;
    // A link put there since is replaced, not followed; a name kept is never
    // replaced, whatever is there.
    if (code == 0 && keep_present) {
        if (::renameat2(dir, temporary.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return;
        code = errno;
        // File systems without the flag: a hard link is never made over a name.
        if (code == EINVAL && ::linkat(dir, temporary.c_str(), dir, name.c_str(), 0) == 0) code = 0;
        else if (code == EINVAL) code = errno;
        if (code == EEXIST) code = 0;
        ::unlinkat(dir, temporary.c_str(), 0);
        if (code != 0) fail(target, code);
        return;
    }
    if (code == 0 && ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlinkat(dir, temporary.c_str(), 0);
        fail(target, code);
    }
}

}  // namespace veltro
