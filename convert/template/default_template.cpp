#include <cstddef>

#include "convert/template/template.h"

namespace veltro::convert {

// Defined in the file the build generates from convert/template/default.
extern const unsigned char kDefaultTemplateBytes[];
extern const std::size_t kDefaultTemplateSize;

std::string_view default_template() {
    return {reinterpret_cast<const char*>(kDefaultTemplateBytes), kDefaultTemplateSize};
}

}  // namespace veltro::convert
