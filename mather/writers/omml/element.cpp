/*
 * Builds element trees by value and turns them into indented XML text. The with_ functions take an
 * element, change it and hand it back, so calls nest and a moved-in element is not copied.
 * Serialising writes the declaration and then recurses through the children, with the depth
 * setting the indentation. Text and attribute values pass through one escaping routine, while
 * element and attribute names are written as they are and must already be valid.
 */
#include "mather/writers/omml/element.h"

#include <utility>

#include "common/utf8.h"

namespace veltro::math {

namespace {

// Follows the Char range of XML 1.0, which leaves out most control characters, the surrogates,
// U+FFFE and U+FFFF.
bool allowed_in_xml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void escape(std::string& out, std::string_view text, bool attribute) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto d = utf8::decode_at(text, pos);
        const std::size_t start = pos;
        pos += d.len;
        // An invalid byte decodes as itself with length 1: never copied raw.
        const bool invalid = d.len == 1 && static_cast<unsigned char>(text[start]) >= 0x80;
        // Skips the character without output; pos has already moved on, so the loop still
        // advances.
        if (invalid || !allowed_in_xml(d.cp)) continue;
        switch (d.cp) {
            case U'&': out += "&amp;"; continue;
            case U'<': out += "&lt;"; continue;
            case U'>': out += "&gt;"; continue;
            default: break;
        }
        if (attribute) {
            switch (d.cp) {
                case U'"': out += "&quot;"; continue;
                case U'\'': out += "&apos;"; continue;
                // A parser turns a literal line break in an attribute into a space, so it has to
                // be a character reference to survive.
                case U'\n': out += "&#xA;"; continue;
                case U'\r': out += "&#xD;"; continue;
                default: break;
            }
        }
        out.append(text.substr(start, d.len));
    }
}

// Leaves the tag open so that the caller can end it with either " />" or ">".
void start_tag(std::string& out, const MathElement& e, std::size_t depth) {
    out.append(2 * depth, ' ');
    out += '<';
    out += e.name;
    for (const auto& [name, value] : e.attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        escape(out, value, true);
        out += '"';
    }
}

}  // namespace

MathElement new_math_element(std::string_view name) { return MathElement{std::string(name), {}, std::nullopt, {}}; }

MathElement with_attribute(MathElement element, std::string_view name, std::string_view value) {
    // A second value for the same name replaces the first.
    element.attributes[std::string(name)] = std::string(value);
    return element;
}

MathElement with_text(MathElement element, std::string_view text) {
    element.text = std::string(text);
    return element;
}

MathElement with_child(MathElement element, MathElement child) {
    element.children.push_back(std::move(child));
    return element;
}

MathElement with_children(MathElement element, std::vector<MathElement> children) {
    for (auto& c : children) element.children.push_back(std::move(c));
    return element;
}

void write_math_element(std::string& out, const MathElement& element, std::size_t depth) {
    start_tag(out, element, depth);
    // Text that is set but empty still gets a start and an end tag; the short form needs both text
    // and children to be absent.
    if (!element.text && element.children.empty()) {
        out += " />";
        return;
    }
    out += '>';
    if (element.text) escape(out, *element.text, false);
    if (!element.children.empty()) {
        for (const auto& child : element.children) {
            out += '\n';
            write_math_element(out, child, depth + 1);
        }
        out += '\n';
        out.append(2 * depth, ' ');
    }
    out += "</";
    out += element.name;
    out += '>';
}

std::string serialize_math_document(const MathElement& root) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    write_math_element(out, root, 0);
    return out;
}

}  // namespace veltro::math
