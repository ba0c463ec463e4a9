#include "desktop/core/settings_file.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/atomic_file.h"
#include "common/json_reader.h"
#include "common/sys_error.h"
#include "engine/io.h"

namespace veltro::desktop {

namespace fs = std::filesystem;

std::optional<fs::path> default_settings_file() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return fs::path(config) / "penloft" / "settings.json";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".config" / "penloft" / "settings.json";
    return std::nullopt;
}

std::optional<std::map<std::string, std::string>> SettingsFile::read_values() {
    if (!file_) return std::nullopt;
    std::map<std::string, std::string> values;
    try {
        json::Value root = json::parse(read_file_bytes(file_->string()));
        const json::Object* object = root.if_object();
        if (!object) return std::nullopt;
        for (const auto& [name, value] : *object) {
            if (const std::string* text = value.if_string()) values.emplace(name, *text);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return values;
}

std::optional<std::string> SettingsFile::write_values(std::span<const std::pair<std::string_view, std::string>> values) {
    if (!file_) return "Failed to create registry key: no configuration folder (HOME is not set)";
    std::error_code ec;
    fs::create_directories(file_->parent_path(), ec);
    if (ec) return "Failed to create registry key: " + SysError{ec.value()}.display();
    std::string text = "{\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += "  ";
        json::append_string(text, values[i].first);
        text += ": ";
        json::append_string(text, values[i].second);
        text += i + 1 < values.size() ? ",\n" : "\n";
    }
    text += "}\n";
    try {
        write_file_atomically(*file_, text);
    } catch (const SysFailure& failure) {
        return "Failed to write registry value: " + failure.sys_error().display();
    }
    return std::nullopt;
}

}  // namespace veltro::desktop
