#include "desktop/core/path_grants.h"

#include <filesystem>

#include "desktop/core/document_paths.h"

namespace veltro::desktop {

namespace {

// One spelling per place: "a//b/./c" and "a/b/c" are the same grant. An
// empty path stays empty; as a folder it is the current one (".").
std::string normal(std::string_view path) {
    if (path.empty()) return {};
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

void PathGrants::grant(std::string_view path) {
    std::string file = normal(path);
    std::string folder = normal(folder_of(file));
    const std::lock_guard lock(mutex_);
    files_.insert(std::move(file));
    folders_.insert(std::move(folder));
}

bool PathGrants::allows_file(std::string_view path) const {
    const std::string key = normal(path);
    const std::lock_guard lock(mutex_);
    return files_.contains(key);
}

bool PathGrants::allows_folder(std::string_view folder) const {
    const std::string key = normal(folder);
    const std::lock_guard lock(mutex_);
    return folders_.contains(key) || (key.empty() && folders_.contains("."));
}

std::string not_granted_message(std::string_view path) {
    return "Not a file opened or chosen in this window: " + display_path(path);
}

}  // namespace veltro::desktop
