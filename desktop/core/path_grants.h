// The files the page may name: those the program handed to it (the file of
// the command line) and those the user picked in a dialog. The page names
// each by an opaque handle ("penloft-file:{n}"); the real path, whatever its
// bytes, stays here, so the page never has to rebuild a path from the text
// it shows. A command that names any other file is refused.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace veltro::desktop {

class PathGrants {
public:
    // Grants the path and gives its handle (the same for every spelling of
    // one path: "a//b/./c" is "a/b/c").
    std::string grant(std::string_view path);
    // The granted path that `name` stands for: a handle, or a granted path
    // named as it is. Nothing for anything else.
    std::optional<std::string> path_of(std::string_view name) const;
    // The folder of a granted path.
    bool allows_folder(std::string_view folder) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> paths_;    // handle -> path
    std::map<std::string, std::string, std::less<>> handles_;  // path -> handle
    std::set<std::string, std::less<>> folders_;
};

// The refusal text for a name that was not granted.
std::string not_granted_message(std::string_view name);

}  // namespace veltro::desktop
