// The folder where pictures of opened DOCX files are written before they
// are embedded: one per core, private to the user (mode 0700, a fresh name
// nobody can guess), made only when the first picture needs it and removed
// with the core. A document without pictures never needs it, so a
// temporary folder that cannot be made stands in the way of no other.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace veltro::desktop {

class TempMediaFolder {
public:
    TempMediaFolder() = default;
    ~TempMediaFolder();
    TempMediaFolder(const TempMediaFolder&) = delete;
    TempMediaFolder& operator=(const TempMediaFolder&) = delete;

    // Where the folder is or will be: "penloft_{pid}_{random}" in $TMPDIR
    // (absolute) or /tmp, chosen on first use; not made here.
    std::filesystem::path path();

    // Makes the folder unless it is made; the failure otherwise:
    // "Failed to create the temporary folder for pictures {path}: {error}".
    std::optional<std::string> make();

    // The folder if it has been made.
    std::optional<std::filesystem::path> existing() const;

    // Removes the folder now (for a program that ends without destroying
    // the core); a later make() makes it again.
    void remove();

private:
    const std::filesystem::path& path_locked();

    mutable std::mutex mutex_;
    std::filesystem::path path_;  // empty until chosen
    bool made_ = false;
};

}  // namespace veltro::desktop
