// The settings store as a file: $XDG_CONFIG_HOME/penloft/settings.json
// (fallback ~/.config/penloft/settings.json), one JSON object with a text
// per stored value name, replaced whole on every save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "desktop/core/ports.h"

namespace veltro::desktop {

// The settings file for this environment: nothing when neither an absolute
// XDG_CONFIG_HOME nor HOME is set.
std::optional<std::filesystem::path> default_settings_file();

// A settings file larger than this is not read.
inline constexpr std::uint64_t kMaxSettingsFileSize = std::uint64_t{1} << 20;

class SettingsFile final : public SettingsBackend {
public:
    // `file` absent: nothing can be read, and saving fails.
    explicit SettingsFile(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

    // Nothing (the defaults) when the file is missing, unreadable, not a
    // regular file or over kMaxSettingsFileSize; the last three are noted on
    // standard error.
    std::optional<std::map<std::string, std::string>> read_values() override;
    // Creates the folder when needed; writes through a temporary file, so a
    // failed save leaves the old file whole. Failures:
    // "Failed to create registry key: {}" (the folder),
    // "Failed to write registry value: {}" (the file).
    std::optional<std::string> write_values(std::span<const std::pair<std::string_view, std::string>> values) override;

    const std::optional<std::filesystem::path>& file() const { return file_; }

private:
    std::optional<std::filesystem::path> file_;
};

}  // namespace veltro::desktop
