// The OMML element tree that the writer builds before serialising it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro::math {

struct MathElement {
    std::string name;                               // qualified, such as "m:e"
    std::map<std::string, std::string> attributes;  // qualified name -> value
    std::optional<std::string> text;
    std::vector<MathElement> children;
};

using OmmlElement = MathElement;

MathElement new_math_element(std::string_view name);
MathElement with_attribute(MathElement element, std::string_view name, std::string_view value);
MathElement with_text(MathElement element, std::string_view text);
MathElement with_child(MathElement element, MathElement child);
MathElement with_children(MathElement element, std::vector<MathElement> children);

// Serialises the element as an XML document: declaration, two-space
// indentation, empty elements as "<name />", no trailing line feed.
// Characters not allowed in XML 1.0 are dropped.
std::string serialize_math_document(const MathElement& root);

// Appends the element at the given indentation depth (no declaration).
void write_math_element(std::string& out, const MathElement& element, std::size_t depth);

}  // namespace veltro::math
