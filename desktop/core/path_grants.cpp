/*
 * Keeps the table of granted files and answers whether a name or folder from the page belongs to
 * it. Paths are brought to one spelling before they are stored or looked up, and one mutex covers
 * the two maps and the folder set.
 */
#include "desktop/core/path_grants.h"

#include <filesystem>

#include "desktop/core/document_paths.h"

namespace veltro::desktop {

namespace {

constexpr std::string_view kHandlePrefix = "penloft-file:";

// One spelling per place: "a//b/./c" and "a/b/c" are the same grant. An
// empty path stays empty; as a folder it is the current one (".").
std::string normal(std::string_view path) {
    if (path.empty()) return {};
    // Works on the text alone and resolves no links. A trailing slash survives lexically_normal,
    // so "a/b/" is cut to "a/b", while the root "/" stays.
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::string PathGrants::grant(std::string_view path) {
    std::string file = normal(path);
    std::string folder = normal(folder_of(file));
    const std::lock_guard lock(mutex_);
    folders_.insert(std::move(folder));
    if (const auto known = handles_.find(file); known != handles_.end()) return known->second;
    // Grants are never removed, so the size plus one is an unused number.
    std::string handle = std::string(kHandlePrefix) + std::to_string(paths_.size() + 1);
    paths_.emplace(handle, file);
    handles_.emplace(std::move(file), handle);
    return handle;
}

std::optional<std::string> PathGrants::path_of(std::string_view name) const {
    const std::lock_guard lock(mutex_);
    if (const auto found = paths_.find(name); found != paths_.end()) return found->second;
    // Gives the stored spelling, not the one asked for.
    if (const auto found = handles_.find(normal(name)); found != handles_.end()) return found->first;
    return std::nullopt;
}

bool PathGrants::allows_folder(std::string_view folder) const {
    const std::string key = normal(folder);
    const std::lock_guard lock(mutex_);
    return folders_.contains(key) || (key.empty() && folders_.contains("."));
}

std::string not_granted_message(std::string_view name) {
    return "Not a file opened or chosen in this window: " + display_path(name);
}

}  // namespace veltro::desktop
