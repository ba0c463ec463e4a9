/*
 * Names, makes and removes one private folder for pictures. The name is chosen once and kept, so a
 * path handed out before make() is still right after it, and also after a remove() followed by
 * another make(). A mutex guards the name and the made flag, as several workers may ask at once.
 */
#include "desktop/core/media_folder.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/sys_error.h"

namespace veltro::desktop {

namespace fs = std::filesystem;

namespace {

// 16 letters and digits nobody can guess (as mkdtemp's, but more of them:
// the name is chosen before the folder is made).
std::string random_name() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[16] = {};
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may be interrupted or give fewer bytes than asked for, so the loop goes on
        // from what is filled.
        const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0) filled += static_cast<std::size_t>(n);
        else if (errno != EINTR) std::abort();  // no randomness: no safe name either
    }
    std::string name;
    for (const unsigned char b : bytes) name += kLetters[b % (sizeof kLetters - 1)];
    return name;
}

}  // namespace

TempMediaFolder::~TempMediaFolder() { remove(); }

// The caller holds `mutex_`. A TMPDIR that is not absolute is passed over for /tmp.
const fs::path& TempMediaFolder::path_locked() {
    if (path_.empty()) {
        const char* tmpdir = std::getenv("TMPDIR");
        const fs::path base = tmpdir && *tmpdir == '/' ? fs::path(tmpdir) : fs::path("/tmp");
        path_ = base / ("penloft_" + std::to_string(::getpid()) + "_" + random_name());
    }
    return path_;
}

fs::path TempMediaFolder::path() {
    const std::lock_guard lock(mutex_);
    return path_locked();
}

std::optional<std::string> TempMediaFolder::make() {
    const std::lock_guard lock(mutex_);
    if (made_) return std::nullopt;
    const fs::path& folder = path_locked();
    // mkdir never follows a link, and fails for anything already there.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        return "Failed to create the temporary folder for pictures " + folder.string() + ": " +
               last_sys_error().display();
    }
    made_ = true;
    return std::nullopt;
}

std::optional<fs::path> TempMediaFolder::existing() const {
    const std::lock_guard lock(mutex_);
    if (!made_) return std::nullopt;
    return path_;
}

void TempMediaFolder::remove() {
    const std::lock_guard lock(mutex_);
    // Only a folder made here is deleted; something else found under the name is left alone. The
    // error code form keeps the destructor from throwing.
    if (!made_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    made_ = false;
}

}  // namespace veltro::desktop
