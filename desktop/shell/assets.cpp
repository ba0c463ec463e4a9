#include "desktop/shell/assets.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/ascii.h"

namespace veltro::desktop::shell {

namespace {

// What follows the origin: "" or a text starting with '/', '?' or '#'.
std::optional<std::string_view> after_origin(std::string_view uri) {
    if (!ascii::starts_with_ignoring_case(uri, kAppOrigin)) return std::nullopt;
    std::string_view rest = uri.substr(kAppOrigin.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
    return rest;
}

bool acceptable_segment(std::string_view segment) {
    return !segment.empty() && segment != "." && segment != "..";
}

}  // namespace

const Asset* find_asset(AssetTable table, std::string_view path) {
    // The binary search needs the table in ascending path order. It gives the first entry not less
    // than the path, which may be a different one: "index.htm" lands on "index.html", hence the
    // equality test below.
    const auto it = std::lower_bound(table.begin(), table.end(), path,
                                     [](const Asset& a, std::string_view p) { return a.path < p; });
    return it != table.end() && it->path == path ? &*it : nullptr;
}

bool is_app_uri(std::string_view uri) { return after_origin(uri).has_value(); }

std::optional<std::string> asset_path_of(std::string_view uri) {
    const std::optional<std::string_view> rest = after_origin(uri);
    if (!rest) return std::nullopt;
    // Without a query or fragment the search gives npos, and substr then takes the whole rest.
    std::string_view path = rest->substr(0, rest->find_first_of("?#"));
    if (!path.empty()) path.remove_prefix(1);  // the slash
    if (path.empty()) return std::string("index.html");
    for (const char c : path) {
        // Escapes are refused, not decoded, so "%2e%2e" cannot stand for a ".." segment. The cast
        // keeps bytes from 0x80 up from counting as negative, and so as control characters, where
        // char is signed.
        if (c == '\\' || c == '%' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // For the last segment slash is npos, and the oversized count makes substr run to the end.
        // A trailing slash, as in "assets/", leaves an empty last segment and is refused.
        if (!acceptable_segment(path.substr(start, slash - start))) return std::nullopt;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::string(path);
}

std::string_view mime_type_of(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTypes = {{
        {"css", "text/css"},
        {"gif", "image/gif"},
        {"html", "text/html"},
        {"ico", "image/x-icon"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"js", "text/javascript"},
        {"json", "application/json"},
        {"mjs", "text/javascript"},
        {"png", "image/png"},
        {"svg", "image/svg+xml"},
        {"ttf", "font/ttf"},
        {"txt", "text/plain"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
    }};
    const std::size_t slash = path.rfind('/');
    // Only the last segment is searched for a dot, so "dir.js/file" has no extension.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const std::string extension = ascii::to_lower(name.substr(dot + 1));
    for (const auto& [ext, type] : kTypes) {
        if (ext == extension) return type;
    }
    return "application/octet-stream";
}

}  // namespace veltro::desktop::shell
