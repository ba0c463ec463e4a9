/*
 * Serves the built-in styles and locales from the tables in archive_data, looked up by exact name.
 * Styles and locales are decoded from their compiled form at each request, with no cache here,
 * while XML is returned as a view of the embedded bytes.
 */
#include "citer/csl/archive.h"

#include "citer/csl/archive_data.h"
#include "citer/csl/style_codec.h"

namespace veltro::citer::csl {

namespace {

// Scans in table order and returns a pointer into the table, or null when no name matches.
const archive_data::EmbeddedFile* find(const archive_data::EmbeddedFile* files, std::size_t count,
                                       std::string_view name) {
    for (std::size_t i = 0; i < count; ++i)
        if (files[i].name == name) return &files[i];
    return nullptr;
}

}  // namespace

std::vector<std::string_view> builtin_style_names() {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < archive_data::kStylesCount; ++i) names.push_back(archive_data::kStyles[i].name);
    return names;
}

std::optional<std::string_view> builtin_style_xml(std::string_view name) {
    if (auto s = find(archive_data::kStyles, archive_data::kStylesCount, name)) return s->bytes;
    if (auto s = find(archive_data::kDependentStyles, archive_data::kDependentStylesCount, name)) return s->bytes;
    return std::nullopt;
}

Style builtin_style(std::string_view name) {
    if (auto s = find(archive_data::kStyles, archive_data::kStylesCount, name)) return decode_style(s->compiled);
    // This table is searched only to choose the error: dependent styles have no compiled form to
    // decode.
    if (find(archive_data::kDependentStyles, archive_data::kDependentStylesCount, name))
        throw StyleLookupError(StyleLookupError::Kind::Dependent,
                               "Dependent styles are not supported: " + std::string(name));
    throw StyleLookupError(StyleLookupError::Kind::Unknown, "Unknown citation style: " + std::string(name));
}

LocaleSource builtin_locales() {
    // The lambda captures nothing, so the returned source depends on no local state.
    return [](std::string_view lang) -> std::optional<Locale> {
        if (auto l = find(archive_data::kLocales, archive_data::kLocalesCount, lang)) return decode_locale(l->compiled);
        return std::nullopt;
    };
}

}  // namespace veltro::citer::csl
