#include "engine/text_output.h"

#include <cstring>

namespace veltro {

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string to_crlf(std::string text) {
    std::size_t added = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', nl + 1))
        if (nl == 0 || text[nl - 1] != '\r') ++added;
    if (added == 0) return text;
    const std::size_t size = text.size();
    if (text.capacity() < size + added) {
        // No room to spare: written into a string of the final size.
        std::string out;
        out.reserve(size + added);
        std::size_t pos = 0;
        for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', pos)) {
            out.append(text, pos, nl - pos);
            if (nl == 0 || text[nl - 1] != '\r') out += '\r';
            out += '\n';
            pos = nl + 1;
        }
        out.append(text, pos);
        return out;
    }
    // In place, from the end: each piece moves right by the CRs still to
    // come before it, so no byte is overwritten before it has been moved.
    text.resize(size + added);
    char* const d = text.data();
    std::size_t end = size;  // what is still to be moved is d[0, end)
    while (added > 0) {
        const auto nl = static_cast<std::size_t>(static_cast<const char*>(::memrchr(d, '\n', end)) - d);
        const std::size_t tail = end - nl - 1;
        std::memmove(d + nl + 1 + added, d + nl + 1, tail);
        d[nl + added] = '\n';
        if (nl == 0 || d[nl - 1] != '\r') d[nl + --added] = '\r';
        end = nl;
    }
    return text;
}

}  // namespace veltro
