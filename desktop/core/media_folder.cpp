#include "desktop/core/media_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/sys_error.h"

namespace veltro::desktop {

namespace fs = std::filesystem;

TempMediaFolder::~TempMediaFolder() { remove(); }

void TempMediaFolder::remove() {
    const std::lock_guard lock(mutex_);
    if (!folder_) return;
    std::error_code ec;
    fs::remove_all(*folder_, ec);
    folder_.reset();
}

TempMediaFolder::Result TempMediaFolder::get() {
    const std::lock_guard lock(mutex_);
    if (folder_) return Result{folder_, {}};
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return Result{std::nullopt, SysError{ec.value()}.display()};
    std::string name = (base / ("penloft_" + std::to_string(::getpid()) + "_XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) return Result{std::nullopt, last_sys_error().display()};
    folder_ = fs::path(name);
    return Result{folder_, {}};
}

std::optional<fs::path> TempMediaFolder::existing() const {
    const std::lock_guard lock(mutex_);
    return folder_;
}

}  // namespace veltro::desktop
