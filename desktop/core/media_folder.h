// The folder where pictures of opened DOCX files are written before they
// are embedded: one per core, private to the user (mode 0700, a fresh name
// from mkdtemp), made on first use and removed with the core.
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

    // The folder, made now if it is not there yet ("penloft_{pid}_XXXXXX"
    // in the system's temporary folder); the system's error text when it
    // cannot be made.
    struct Result {
        std::optional<std::filesystem::path> folder;
        std::string error;
    };
    Result get();

    // The folder if it has been made.
    std::optional<std::filesystem::path> existing() const;

    // Removes the folder now (for a program that ends without destroying
    // the core); a later get() makes a new one.
    void remove();

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> folder_;
};

}  // namespace veltro::desktop
