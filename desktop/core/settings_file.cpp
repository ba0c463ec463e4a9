/*
 * Stores the settings as a flat JSON object of texts in one file, whose path is fixed when the
 * SettingsFile is built. Reading turns each failure into an empty result, which load_settings
 * takes as "use the defaults"; writing hands failures back as text. Both directions look at the
 * kind of file before opening it. Nothing here knows the seven names: whatever pairs arrive are
 * written in their order, and reading returns every text member found.
 */
#include "desktop/core/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "common/atomic_file.h"
#include "common/file_reader.h"
#include "common/json_reader.h"
#include "common/sys_error.h"
#include "desktop/core/file_kind.h"

namespace veltro::desktop {

namespace fs = std::filesystem;

std::optional<fs::path> default_settings_file() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME, which only has to be
    // non-empty.
    if (config && *config == '/') return fs::path(config) / "penloft" / "settings.json";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".config" / "penloft" / "settings.json";
    return std::nullopt;
}

std::optional<std::map<std::string, std::string>> SettingsFile::read_values() {
    if (!file_) return std::nullopt;
    // Only a regular file of a sensible size: a FIFO would hold the window
    // back, a device would fill the memory.
    if (const auto kind = irregular_file_kind(*file_)) {
        std::fprintf(stderr, "penloft: the settings file %s is %s, not a regular file; using the defaults\n",
                     file_->c_str(), std::string(*kind).c_str());
        return std::nullopt;
    }
    std::string bytes;
    try {
        // The path can change after the check above, so the reader gets regular_only as well as
        // the size limit.
        bytes = read_whole_file(*file_, "Failed to read", {.regular_only = true, .max_size = kMaxSettingsFileSize});
    } catch (const SysFailure& failure) {
        // A missing file is the normal state before the first save, so it gets no message.
        if (failure.sys_error().code != ENOENT) {
            std::fprintf(stderr, "penloft: %s; using the default settings\n", failure.what());
        }
        return std::nullopt;
    }
    std::map<std::string, std::string> values;
    try {
        json::Value root = json::parse(bytes);
        // Points into root, which must outlive the loop below.
        const json::Object* object = root.if_object();
        if (!object) return std::nullopt;
        for (const auto& [name, value] : *object) {
            // Members that are not texts are left out one by one, so {"WrapParagraphs": 1,
            // "MediaPath": "pics"} still yields MediaPath.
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
    // An existing folder is no error here, so this can run on every save.
    fs::create_directories(file_->parent_path(), ec);
    if (ec) return "Failed to create registry key: " + SysError{ec.value()}.display();
    std::string text = "{\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += "  ";
        json::append_string(text, values[i].first);
        text += ": ";
        json::append_string(text, values[i].second);
        // The last pair gets no comma, which strict JSON forbids; with no pairs the text is
        // "{\n}\n".
        text += i + 1 < values.size() ? ",\n" : "\n";
    }
    text += "}\n";
    // Written in place, a FIFO would hold the window and a device swallow the values.
    if (const auto kind = irregular_file_kind(*file_)) {
        return "Failed to write registry value: the settings file is " + std::string(*kind) + ", not a regular file";
    }
    try {
        write_file_atomically(*file_, text);
    } catch (const SysFailure& failure) {
        return "Failed to write registry value: " + failure.sys_error().display();
    }
    return std::nullopt;
}

}  // namespace veltro::desktop
