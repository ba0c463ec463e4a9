// The built-in styles and locales, embedded at build time from Debian's
// citation-style-language-styles and -locales packages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "citer/csl/locale.h"
#include "citer/csl/style.h"
#include "common/error.h"

namespace veltro::citer::csl {

// A style name the archive cannot serve. what() is the message for the
// user: "Unknown citation style: {}" or "Dependent styles are not
// supported: {}".
class StyleLookupError : public Error {
public:
    enum class Kind { Unknown, Dependent };
    StyleLookupError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The names of the independent styles the archive holds.
std::vector<std::string_view> builtin_style_names();

// The style of that exact name (case included). Throws StyleLookupError for
// a name the archive does not hold or holds only as a dependent style.
Style builtin_style(std::string_view name);

// The XML of a style of the archive (independent or dependent).
std::optional<std::string_view> builtin_style_xml(std::string_view name);

// The locale files of the archive (en-US, en-GB); other tags give nothing.
LocaleSource builtin_locales();

}  // namespace veltro::citer::csl
