#include <cstddef>

#include "convert/template/template.h"
#include "docx/reader/reader.h"

namespace veltro::convert {

// Defined in the file the build generates from convert/template/default.
extern const unsigned char kDefaultTemplateBytes[];
extern const std::size_t kDefaultTemplateSize;

std::string_view default_template() {
    return {reinterpret_cast<const char*>(kDefaultTemplateBytes), kDefaultTemplateSize};
}

docx::DocxPackage default_template_package() {
    return docx::PackageReader(default_template(), docx::ReaderLimits{}).read_styles_and_theme();
}

}  // namespace veltro::convert
