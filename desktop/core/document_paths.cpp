/*
 * Cuts names out of paths as plain text, without asking the file system, and turns dialog entries
 * into paths. The shown name, the extension and the default save name all build on last_component,
 * so they agree on what a path names, while folder_of does its own cutting. Failure is an ordinary
 * result: no value, a fallback text, or an EntryPath holding only an error.
 */
#include "desktop/core/document_paths.h"

#include "common/percent_encoding.h"
#include "common/unicode_case.h"
#include "common/utf8.h"

namespace veltro::desktop {

// The result is a view into the caller's text and is valid only as long as that text.
std::optional<std::string_view> last_component(std::string_view path) {
    // Trailing separators and "." components name the folder before them.
    for (;;) {
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        if (path == ".") return std::nullopt;
        // Cutting "/." can bare another separator, so the loop starts over: "foo//." becomes
        // "foo/", then "foo".
        if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
            path.remove_suffix(2);
            continue;
        }
        break;
    }
    if (path.empty()) return std::nullopt;
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Text alone can't tell which folder ".." leads to.
    if (name == "..") return std::nullopt;
    return name;
}

std::string display_file_name(std::string_view path) {
    const auto name = last_component(path);
    if (!name || !utf8::is_valid(*name)) return "Untitled";
    return std::string(*name);
}

std::string display_path(std::string_view path) { return utf8::decode_lossy(path).text; }

std::string lowered_extension(std::string_view path) {
    const auto name = last_component(path);
    if (!name) return {};
    const std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view extension = name->substr(dot + 1);
    if (!utf8::is_valid(extension)) return {};
    return unicode::lower_case(extension);
}

std::string folder_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // The slash is the root itself here; cutting before it would turn "/a" into an empty string.
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string default_file_name(const std::optional<std::string>& suggested_name, std::string_view extension) {
    std::string stem = "document";
    if (suggested_name) {
        if (const auto name = last_component(*suggested_name)) {
            const std::size_t dot = name->rfind('.');
            // Only the last extension goes, so "a.tar.gz" gives "a.tar", and a name like ".md"
            // stays whole.
            const std::string_view candidate = dot == std::string_view::npos || dot == 0 ? *name : name->substr(0, dot);
            if (!candidate.empty() && utf8::is_valid(candidate)) stem = candidate;
        }
    }
    return stem + "." + std::string(extension);
}

namespace {

EntryPath invalid(std::string why) { return EntryPath{std::nullopt, "Invalid path: " + why}; }

EntryPath file_url_to_path(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size() || unicode::lower_case(url.substr(0, scheme.size())) != scheme) {
        return invalid("not a file URL: " + std::string(url));
    }
    std::string_view rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    const std::string_view host = slash == std::string_view::npos ? rest : rest.substr(0, slash);
    if (!host.empty() && unicode::lower_case(host) != "localhost") {
        return invalid("file URL names another host: " + std::string(url));
    }
    if (slash == std::string_view::npos) return invalid("file URL without a path: " + std::string(url));
    rest = rest.substr(slash);
    // Query and fragment go before decoding, so an escaped mark stays in the name: "/a%3Fb?x"
    // becomes "/a?b".
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path(rest);
    if (path.find('%') != std::string::npos) {
        std::optional<std::string> decoded = percent_decoded(path);
        if (!decoded) return invalid("file URL with a malformed escape: " + std::string(url));
        path = std::move(*decoded);
    }
    // Tested after decoding, because an escape such as "%00" can bring the byte in.
    if (path.find('\0') != std::string::npos) return invalid("file URL names a path with a NUL byte");
    return EntryPath{std::move(path), {}};
}

}  // namespace

EntryPath entry_to_path(const DialogEntry& entry) {
    // A chosen path is kept byte for byte; a "%" in it is not decoded.
    if (const auto* chosen = std::get_if<ChosenPath>(&entry)) {
        if (chosen->path.empty()) return invalid("the dialog gave an empty path");
        if (chosen->path.find('\0') != std::string::npos) return invalid("the path holds a NUL byte");
        return EntryPath{chosen->path, {}};
    }
    return file_url_to_path(std::get<ChosenUrl>(entry).url);
}

}  // namespace veltro::desktop
