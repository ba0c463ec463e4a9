// The built-in template's styles and theme, as the build generates them from
// convert/template/default (see gen_template_styles_main.cpp).
#pragma once

#include <string_view>

#include "docx/documents.h"

namespace veltro::convert {

docx::Styles default_template_styles();
std::string_view default_template_theme();

}  // namespace veltro::convert
