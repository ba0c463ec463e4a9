#include "markdown/formatter_width.h"

#include "common/icu_uc.h"
#include "common/utf8.h"
#include "markdown/md_scan.h"

namespace veltro {

std::size_t char_display_width(char32_t c) {
    if (c < 0x7F) return c >= 0x20 ? 1 : 0;
    if (c < 0xA0) return 0;  // DEL and C1 controls
    if (c == 0xAD) return 1;  // soft hyphen shows as a hyphen
    if (c >= 0x1160 && c <= 0x11FF) return 0;  // Hangul medial vowels and final consonants
    if (c == 0x200B) return 0;
    const auto cp = static_cast<UChar32>(c);
    const icu_uc::Functions& icu = icu_uc::api();
    switch (icu.char_type(cp)) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_FORMAT_CHAR:
        case U_CONTROL_CHAR:
            return 0;
        default:
            break;
    }
    const auto eaw = icu.int_property_value(cp, UCHAR_EAST_ASIAN_WIDTH);
    return (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) ? 2 : 1;
}

namespace {

// The display width of the character at `i`, moving `i` past it.
std::size_t width_at(std::string_view text, std::size_t& i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        ++i;
        return (b >= 0x20 && b < 0x7F) ? 1 : 0;
    }
    const auto d = utf8::decode_at(text, i);
    i += d.len;
    return char_display_width(d.cp);
}

}  // namespace

std::size_t display_width(std::string_view text) {
    std::size_t i = md::printable_ascii_prefix(text);
    std::size_t width = i;
    while (i < text.size()) width += width_at(text, i);
    return width;
}

void append_wrapped(std::string& out, std::string_view line, std::size_t limit,
                    const std::vector<ByteRange>& unbreakable, bool trim_breaks) {
    out.reserve(out.size() + line.size());  // breaks only replace or drop spaces
    std::size_t line_start = out.size();  // offset of the current output line
    std::size_t current_width = 0;
    std::size_t pos = 0;
    std::size_t range = 0;
    const std::size_t n = line.size();
    const bool ascii = md::printable_ascii_prefix(line) == n;
    // Whether a space at `at` lies outside the unbreakable ranges; queries
    // come in increasing order, and on false `range` is the one holding it.
    const auto breakable = [&](std::size_t at) {
        while (range < unbreakable.size() && unbreakable[range].end <= at) ++range;
        return range == unbreakable.size() || at < unbreakable[range].begin;
    };
    while (true) {
        // The word up to the next space outside the unbreakable ranges, and
        // its display width, in one pass.
        std::size_t space = std::string_view::npos;
        std::size_t word_width = 0;
        if (ascii) {
            // Printable ASCII: one column a byte.
            space = line.find(' ', pos);
            while (space != std::string_view::npos && !breakable(space))
                space = line.find(' ', unbreakable[range].end);
            word_width = (space == std::string_view::npos ? n : space) - pos;
        } else {
            for (std::size_t i = pos; i < n;) {
                if (line[i] == ' ' && breakable(i)) {
                    space = i;
                    break;
                }
                word_width += width_at(line, i);
            }
        }
        const std::string_view word =
            line.substr(pos, space == std::string_view::npos ? std::string_view::npos : space - pos);
        if (out.size() == line_start) {
            out.append(word);
            current_width = word_width;
        } else if (current_width + 1 + word_width > limit) {
            if (trim_breaks)
                while (out.size() > line_start && out.back() == ' ') out.pop_back();
            out += '\n';
            line_start = out.size();
            out.append(word);
            current_width = word_width;
        } else {
            out += ' ';
            out.append(word);
            current_width += 1 + word_width;
        }
        if (space == std::string_view::npos) break;
        pos = space + 1;
    }
}

std::vector<std::string> wrap_line(std::string_view line, std::size_t limit) { return wrap_line(line, limit, {}); }

std::vector<std::string> wrap_line(std::string_view line, std::size_t limit, const std::vector<ByteRange>& unbreakable) {
    std::string joined;
    append_wrapped(joined, line, limit, unbreakable, false);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (true) {
        const std::size_t nl = joined.find('\n', pos);
        lines.push_back(joined.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return lines;
}

}  // namespace veltro
