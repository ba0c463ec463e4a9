/*
 * Labels bytes by their byte order mark first and by their content second, and counts the
 * replacement characters in UTF-8 text.
 */
#include "common/encoding.h"

#include "common/utf8.h"

namespace veltro {

std::string_view detect_text_encoding(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return "utf-8-bom";
    // FF FE also begins the UTF-16 mark, so the longer mark is tested first. The explicit length
    // keeps the NULs, at which a plain literal would end.
    if (bytes.starts_with(std::string_view("\xFF\xFE\x00\x00", 4))) return "utf-32-le";
    if (bytes.starts_with(std::string_view("\x00\x00\xFE\xFF", 4))) return "utf-32-be";
    if (bytes.starts_with("\xFF\xFE")) return "utf-16-le";
    if (bytes.starts_with("\xFE\xFF")) return "utf-16-be";
    // NUL is valid in UTF-8, so this test has to precede the UTF-8 one.
    if (bytes.find('\0') != std::string_view::npos) return "utf-16-no-bom";
    if (utf8::is_valid(bytes)) return "utf-8";
    return "non-utf8-legacy";
}

std::size_t count_replacement_chars(std::string_view text) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::size_t count = 0;
    for (std::size_t at = text.find(kReplacement); at != std::string_view::npos;
         at = text.find(kReplacement, at + kReplacement.size())) {
        ++count;
    }
    return count;
}

}  // namespace veltro
