// Fuzzes the TeX to OMML conversion: any input either gives a well-formed
// OMML document in valid UTF-8 or a parse message; nothing crashes or hangs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "common/xml_tree.h"
#include "mather/mather.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto result = veltro::math::tex_to_omml(input);
    if (const auto* error = std::get_if<veltro::math::MathError>(&result)) {
        if (error->message.empty()) std::abort();
        return 0;
    }
    const std::string& doc = std::get<std::string>(result);
    if (!veltro::utf8::is_valid(doc)) std::abort();
    // Marked runs use the w: prefix, which the receiving document declares.
    const std::string wrapped = "<w xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
                                doc.substr(doc.find("?>") + 2) + "</w>";
    try {
        veltro::xml::parse_tree(wrapped, veltro::xml::TreeOptions{.max_depth = 1000000, .max_nodes = 0});
    } catch (const veltro::xml::TreeError&) {
        std::abort();
    }
    return 0;
}
