// The seven user settings: their defaults, their JSON form on the bridge,
// and loading and saving them through a SettingsBackend. Nothing is cached:
// every user loads them when it needs them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "desktop/core/ports.h"

namespace veltro::desktop {

struct Settings {
    std::string wrap_paragraphs;
    std::string lists_style;
    std::string indent_style;
    std::string code_blocks_style;
    std::string preserve_html;
    std::string media_path;
    std::string citation_style;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// Field names (JSON keys) and stored value names, in field order.
inline constexpr std::array<std::string_view, 7> kSettingsFields = {
    "wrap_paragraphs", "lists_style", "indent_style", "code_blocks_style",
    "preserve_html",   "media_path",  "citation_style"};
inline constexpr std::array<std::string_view, 7> kSettingsValueNames = {
    "WrapParagraphs", "ListsStyle", "IndentStyle", "CodeBlocksStyle", "PreserveHTML", "MediaPath", "CitationStyle"};

// The field of a record by its position in field order.
std::string& settings_field(Settings& settings, std::size_t index);
const std::string& settings_field(const Settings& settings, std::size_t index);

Settings default_settings();

// Texts compared exactly, case included.
inline bool preserve_html_on(const Settings& s) { return s.preserve_html == "Enabled"; }

// Why a media path may not be used: absolute, or with a ".." segment.
// Nothing when it is fine.
std::optional<std::string> media_path_problem(std::string_view media_path);

// The object with the seven keys in field order.
std::string settings_to_json(const Settings& settings);

// The JSON form back: an object with all seven keys (others ignored), or an
// array of seven texts in field order. Throws json::TypeError.
Settings settings_from_json(json::Value& value);

// The stored values over the defaults, field by field; never fails. A
// stored media path that may not be used gives the default.
Settings load_settings(SettingsBackend& backend);

// Stores all seven values, then tracks "settings_changed". An error text on
// failure (nothing tracked then); a media path that may not be used is
// refused before anything is stored.
std::optional<std::string> save_settings(SettingsBackend& backend, Telemetry& telemetry, Settings settings);

}  // namespace veltro::desktop
