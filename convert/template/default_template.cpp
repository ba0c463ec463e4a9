/*
 * Gives access to the built-in template in two forms: a view of its embedded package bytes, and a
 * package object assembled from generated styles and theme without reading those bytes.
 */
#include <cstddef>

#include "convert/template/template.h"
#include "convert/template/template_parts.h"

namespace veltro::convert {

// Defined in the file the build generates from convert/template/default.
extern const unsigned char kDefaultTemplateBytes[];
extern const std::size_t kDefaultTemplateSize;

std::string_view default_template() {
    return {reinterpret_cast<const char*>(kDefaultTemplateBytes), kDefaultTemplateSize};
}

docx::DocxPackage default_template_package() {
    docx::DocxPackage package = docx::new_docx_package();
    package.styles = default_template_styles();
    package.theme = std::string(default_template_theme());
    // Parts not assigned above stay as new_docx_package made them.
    return package;
}

}  // namespace veltro::convert
