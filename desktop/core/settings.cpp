/*
 * Treats the seven texts as positions: settings_field maps an index to a member, and the JSON and
 * storage loops use the same index into kSettingsFields or kSettingsValueNames. The switch, both
 * name arrays and the initialiser in default_settings must therefore agree in order, or a value
 * lands under another setting's name. Loading and saving both go through media_path_problem, while
 * the two JSON functions do not, so a record read from JSON can carry a refused path until
 * save_settings turns it down.
 */
#include "desktop/core/settings.h"

#include <utility>
#include <vector>

#include "desktop/core/telemetry_port.h"

namespace veltro::desktop {

std::string& settings_field(Settings& s, std::size_t index) {
    switch (index) {
        case 0: return s.wrap_paragraphs;
        case 1: return s.lists_style;
        case 2: return s.indent_style;
        case 3: return s.code_blocks_style;
        case 4: return s.preserve_html;
        case 5: return s.media_path;
        // Index 6 and anything above it end up here, so callers stay within 0 to 6 by looping over
        // the name arrays.
        default: return s.citation_style;
    }
}

const std::string& settings_field(const Settings& s, std::size_t index) {
    // The cast only lets both overloads share one switch; the result becomes const again on
    // return.
    return settings_field(const_cast<Settings&>(s), index);
}

Settings default_settings() {
    return Settings{"Disabled", "Tight", "Standard", "Backticks", "Disabled", "media", ""};
}

std::optional<std::string> media_path_problem(std::string_view path) {
    const bool absolute = (!path.empty() && (path.front() == '/' || path.front() == '\\')) ||
                          (path.size() >= 2 && path[1] == ':');
    if (absolute) return "Invalid media folder: " + std::string(path) + " is an absolute path";
    std::size_t start = 0;
    // Goes one step past the end so that the last segment is tested too: in "a/.." the slash at 1
    // sets start to 2, and i == 4 compares substr(2, 2). Whole segments are compared, so "a..b"
    // passes, while "a/../b" is refused even though it would resolve inside the folder.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (path.substr(start, i - start) == "..") {
                return "Invalid media folder: " + std::string(path) + " leads out of the document's folder";
            }
            start = i + 1;
        }
    }
    return std::nullopt;
}

std::string settings_to_json(const Settings& settings) {
    std::string out = "{";
    for (std::size_t i = 0; i < kSettingsFields.size(); ++i) {
        if (i > 0) out += ',';
        json::append_string(out, kSettingsFields[i]);
        out += ':';
        json::append_string(out, settings_field(settings, i));
    }
    out += '}';
    return out;
}

Settings settings_from_json(json::Value& value) {
    Settings settings;
    if (value.is_array()) {
        json::read_tuple(value, kSettingsFields.size(), "struct Settings", "struct Settings with 7 elements",
                         [&](std::size_t i, json::Value& item) { settings_field(settings, i) = json::take_string(item); });
        return settings;
    }
    static constexpr std::array<json::Field, 7> fields = {
        json::Field{kSettingsFields[0]}, json::Field{kSettingsFields[1]}, json::Field{kSettingsFields[2]},
        json::Field{kSettingsFields[3]}, json::Field{kSettingsFields[4]}, json::Field{kSettingsFields[5]},
        json::Field{kSettingsFields[6]}};
    json::read_record(value, "struct Settings", fields,
                      [&](std::size_t i, json::Value& item) { settings_field(settings, i) = json::take_string(item); });
    return settings;
}

Settings load_settings(SettingsBackend& backend) {
    Settings settings = default_settings();
    const auto stored = backend.read_values();
    if (!stored) return settings;
    for (std::size_t i = 0; i < kSettingsValueNames.size(); ++i) {
        const auto found = stored->find(std::string(kSettingsValueNames[i]));
        if (found != stored->end()) settings_field(settings, i) = found->second;
    }
    if (media_path_problem(settings.media_path)) settings.media_path = default_settings().media_path;
    return settings;
}

std::optional<std::string> save_settings(SettingsBackend& backend, Telemetry& telemetry, Settings settings) {
    // Has to come before the loop, which moves the texts out of settings.
    if (auto problem = media_path_problem(settings.media_path)) return problem;
    std::vector<std::pair<std::string_view, std::string>> values;
    for (std::size_t i = 0; i < kSettingsValueNames.size(); ++i) {
        values.emplace_back(kSettingsValueNames[i], std::move(settings_field(settings, i)));
    }
    if (auto error = backend.write_values(values)) return error;
    telemetry.track("settings_changed", {});
    return std::nullopt;
}

}  // namespace veltro::desktop
