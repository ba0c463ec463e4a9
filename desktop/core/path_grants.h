// The paths the page may name: those the program handed to it (the file of
// the command line) and those the user picked in a dialog. A command that
// names any other path is refused.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace veltro::desktop {

class PathGrants {
public:
    void grant(std::string_view path);
    // The path itself was granted.
    bool allows_file(std::string_view path) const;
    // The folder of a granted path.
    bool allows_folder(std::string_view folder) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> files_;
    std::set<std::string, std::less<>> folders_;
};

// The refusal text for a path that was not granted.
std::string not_granted_message(std::string_view path);

}  // namespace veltro::desktop
