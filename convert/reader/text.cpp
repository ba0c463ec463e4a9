// White-space splitting of the reader and media names.
#include "common/error.h"
#include "common/md5.h"
#include "common/unicode_space.h"
#include "common/utf8.h"
#include "convert/reader/context.h"

namespace veltro::convert {

// Each white-space code point ends a piece, so n of them give n + 1 pieces and empty ones are
// kept: "a", two spaces, "b" gives "a", "", "b". The pieces are views into text, which must
// outlive them.
std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = utf8::decode_at(text, i);
        if (is_unicode_space(d.cp)) {
            pieces.push_back(text.substr(start, i - start));
            start = i + d.len;
        }
        i += d.len;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// The file name comes from the bytes' digest, so equal bytes with the same extension share one
// reference.
std::string media_reference(std::string_view media, std::string_view bytes, std::string_view extension) {
    std::string prefix(media);
    for (char& c : prefix) {
        if (c == '\\') c = '/';
    }
    const std::size_t first = prefix.find_first_not_of('/');
    // For "/a/b/" first is 1 and the last non-slash is at 3, so three characters, "a/b", remain.
    prefix = first == std::string::npos ? std::string() : prefix.substr(first, prefix.find_last_not_of('/') + 1 - first);
    std::string name = md5::hex_digest(bytes) + "." + std::string(extension);
    return prefix.empty() ? name : prefix + "/" + name;
}

}  // namespace veltro::convert
