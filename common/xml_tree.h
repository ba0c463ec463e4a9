// A small read-only XML tree built from expat in namespace mode.
//
// Names are split into local name, namespace and prefix; namespace
// declarations are not attributes. An unbound prefix is an error, a document
// type declaration is refused (so no entity can be declared), and nesting
// depth and node count are capped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"

namespace veltro::xml {

struct ElementAttribute {
    std::string local_name;
    std::string namespace_uri;  // empty when the name has no prefix
    std::string prefix;
    std::string value;
};

struct Node;

struct Element {
    std::string local_name;
    std::string namespace_uri;
    std::string prefix;
    std::vector<ElementAttribute> attributes;  // document order
    std::vector<Node> children;                // document order
};

// Character data; adjacent text and CDATA sections are merged into one node.
struct Text {
    std::string text;
};

struct Comment {
    std::string text;
};

struct ProcessingInstruction {
    std::string target;
    std::string data;
};

struct Node : std::variant<Element, Text, Comment, ProcessingInstruction> {
    using variant::variant;
};

struct Document {
    Element root;
};

struct TreeOptions {
    std::size_t max_depth = 256;  // element nesting; the root is depth 1
    std::size_t max_nodes = 0;    // 0: no limit
};

// A rejected text. what() is the description alone, without any prefix, for
// example "an unknown namespace prefix (line 1, column 2)".
class TreeError : public Error {
public:
    explicit TreeError(const std::string& description) : Error(description) {}
};

// The description of an unbound namespace prefix; other modules look for it.
inline constexpr std::string_view kUnknownPrefixText = "an unknown namespace prefix";

// Parses a whole text. Throws TreeError when the text is not well-formed,
// uses an undeclared prefix, has a DOCTYPE or exceeds a cap.
Document parse_tree(std::string_view text, const TreeOptions& options = {});

// The value of the first attribute with this local name.
std::optional<std::string_view> attribute(const Element& element, std::string_view local_name);

// The first child element with this local name.
const Element* first_child(const Element& element, std::string_view local_name);

// The text of the element's first child when that child is a text node.
std::optional<std::string_view> first_text(const Element& element);

}  // namespace veltro::xml
