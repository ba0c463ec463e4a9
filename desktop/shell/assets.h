// The front end's files compiled into the program, and how the app:// scheme
// names them: "app://localhost/assets/index-1a2b.js" is the asset
// "assets/index-1a2b.js"; the bare origin is "index.html".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltro::desktop::shell {

struct Asset {
    std::string_view path;   // relative, "/"-separated, no leading slash
    std::string_view bytes;  // static data, never copied
};

// Assets sorted by path (the generator sorts them).
using AssetTable = std::span<const Asset>;

// The asset at `path`, or none.
const Asset* find_asset(AssetTable table, std::string_view path);

// The scheme, host and page the window loads.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kStartPage = "app://localhost/index.html";

// True for an address on the program's own origin (app://localhost, then
// the end, a slash, a query or a fragment). The scheme and host compare
// case-insensitively, as URL parsers do.
bool is_app_uri(std::string_view uri);

// The asset path an app:// address names: the path without its leading
// slash, query and fragment; "index.html" for the bare origin. None for
// another origin, for a path with a "." or ".." segment, a backslash, a
// percent sign or a control character.
std::optional<std::string> asset_path_of(std::string_view uri);

// The MIME type of an asset by its extension ("text/html", "text/css",
// "text/javascript", ...); "application/octet-stream" for an unknown one.
// Bare types: the web view compares a style sheet's type whole.
std::string_view mime_type_of(std::string_view path);

}  // namespace veltro::desktop::shell
