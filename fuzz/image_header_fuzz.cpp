// Image headers of any bytes: detection and size reading never read outside
// the buffer, and agree on the format. The same bytes also go through the
// Base64 codec, which must round-trip whatever it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/base64.h"
#include "convert/image_header/image_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltro::convert;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto format = detect_image_format(bytes);
    const auto image_size = read_image_size(bytes);
    if (size >= 12) {
        const auto* detected = std::get_if<std::optional<ImageFormat>>(&format);
        if (!detected) std::abort();  // only fewer than 2 bytes fail detection
        const auto* error = std::get_if<ImageError>(&image_size);
        const bool unsupported = error && error->kind == ImageErrorKind::Unsupported;
        if (detected->has_value() == unsupported) std::abort();
    }
    if (const auto decoded = veltro::base64_decode(bytes)) {
        if (veltro::base64_encode(*decoded) != bytes) std::abort();
    }
    return 0;
}
