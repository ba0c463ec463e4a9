/*
 * Finds the telemetry folder and does the file work below it, reporting failures through return
 * values. telemetry_data_dir only computes a path and touches no disk; create_private_dir has to
 * be called where the folder may be missing.
 */
#include "telemetry/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/atomic_file.h"
#include "common/file_reader.h"
#include "common/sys_error.h"
#include "common/utf8.h"

namespace fs = std::filesystem;

namespace veltro {
namespace {

constexpr std::string_view kFolderName = "Penloft";

// An empty or non-UTF-8 value counts as unset, so the caller falls through to its next choice.
const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && utf8::is_valid(value) ? value : nullptr;
}

}  // namespace

fs::path telemetry_data_dir() {
    if (const char* local = environment("LOCALAPPDATA")) return fs::path(local) / kFolderName;
    if (const char* state = environment("XDG_STATE_HOME"); state != nullptr && *state == '/')
        return fs::path(state) / kFolderName;
    if (const char* home = environment("HOME")) return fs::path(home) / ".local" / "state" / kFolderName;
    return fs::path(kFolderName);
}

bool create_private_dir(const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // Parents are made first, by recursion. It ends at an existing folder, at an empty parent (a
    // relative path of one name) or at the root, which is its own parent.
    const fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir && !create_private_dir(parent)) return false;
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    // Another process may create the folder between the stat and the mkdir; that is success,
    // provided the name is a directory.
    return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> read_private_file(const fs::path& path) {
    try {
        return read_whole_file(path, "Failed to read file", FileReadLimits{.regular_only = true});
    } catch (const SysFailure&) {
        return std::nullopt;
    }
}

bool replace_private_file(const fs::path& path, std::string_view bytes) {
    try {
        AtomicFile file(path);
        // The mode is set before any content is written and before commit.
        if (::fchmod(file.fd(), 0600) != 0) return false;
        file.write(bytes);
        file.commit();
        return true;
    } catch (...) {
        return false;
    }
}

void remove_file_quietly(const fs::path& path) { (void)::unlink(path.c_str()); }

}  // namespace veltro
