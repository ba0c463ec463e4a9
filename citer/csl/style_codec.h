// The compiled form of styles and locales: the model of style.h written as a
// compact byte string. The built-in archive holds its styles and locales in
// this form (made at build time from their XML), so a run reads them without
// parsing XML.
#pragma once

#include <string>
#include <string_view>

#include "citer/csl/style.h"

namespace veltro::citer::csl {

std::string encode_style(const Style& style);
std::string encode_locale(const Locale& locale);

// The model back from its compiled form. Throws StyleError for bytes that are
// not one whole compiled style (or locale).
Style decode_style(std::string_view bytes);
Locale decode_locale(std::string_view bytes);

}  // namespace veltro::citer::csl
