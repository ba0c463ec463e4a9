/*
 * Builds the result in one pass, copying the stretch before each match and then the replacement,
 * so inserted text is never searched.
 */
#include "common/replace_all.h"

namespace veltro {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // An empty `from` would match without ever moving on, so it counts as not found.
    std::size_t pos = from.empty() ? std::string_view::npos : text.find(from);
    if (pos == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (; pos != std::string_view::npos; pos = text.find(from, pos + from.size())) {
        out.append(text.substr(copied, pos - copied));
        out.append(to);
        copied = pos + from.size();
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace veltro
