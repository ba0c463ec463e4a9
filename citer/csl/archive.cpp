#include "citer/csl/archive.h"

#include "citer/csl/archive_data.h"

namespace veltro::citer::csl {

namespace {

std::optional<std::string_view> find(const archive_data::EmbeddedFile* files, std::size_t count,
                                     std::string_view name) {
    for (std::size_t i = 0; i < count; ++i)
        if (files[i].name == name) return files[i].bytes;
    return std::nullopt;
}

}  // namespace

std::vector<std::string_view> builtin_style_names() {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < archive_data::kStylesCount; ++i) names.push_back(archive_data::kStyles[i].name);
    return names;
}

std::optional<std::string_view> builtin_style_xml(std::string_view name) {
    if (auto s = find(archive_data::kStyles, archive_data::kStylesCount, name)) return s;
    return find(archive_data::kDependentStyles, archive_data::kDependentStylesCount, name);
}

Style builtin_style(std::string_view name) {
    const auto xml = builtin_style_xml(name);
    if (!xml) throw StyleLookupError(StyleLookupError::Kind::Unknown, "Unknown citation style: " + std::string(name));
    std::optional<Style> style = parse_independent_style(*xml);
    if (!style)
        throw StyleLookupError(StyleLookupError::Kind::Dependent,
                               "Dependent styles are not supported: " + std::string(name));
    return std::move(*style);
}

LocaleSource builtin_locales() {
    return [](std::string_view lang) -> std::optional<std::string> {
        if (auto l = find(archive_data::kLocales, archive_data::kLocalesCount, lang)) return std::string(*l);
        return std::nullopt;
    };
}

}  // namespace veltro::citer::csl
