// Office Math (OMML) fragments to math node lists.
//
// A fragment cut out of a document part uses prefixes declared elsewhere:
// read_omml declares every prefix it finds, removes embedded drawings,
// parses the text and converts the root element.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "common/xml_tree.h"
#include "mather/node.h"

namespace veltro::math {

// A fragment that could not be read, e.g. "Error parsing XML: ...".
struct OmmlFailure {
    std::string message;
};

using OmmlReadResult = std::variant<MathNodes, OmmlFailure>;

// The namespace prefixes of element and attribute names in the text (also
// text that merely looks like one), without "xml" and "xmlns".
std::set<std::string> omml_prefixes(std::string_view xml);

// xmlns:p="urn:penloft:omml:p" for each prefix, joined with one space.
std::string namespace_declarations(const std::set<std::string>& prefixes);

// The text that is parsed: declarations added to every bare <m:oMathPara>
// and <m:oMath> start tag, <w:drawing> elements removed.
std::string prepare_omml(std::string_view xml);

OmmlReadResult read_omml(std::string_view xml);

// One element of the parsed tree to nodes. Never fails: what it cannot
// convert gives no nodes.
MathNodes convert_omml_element(const xml::Element& element);

}  // namespace veltro::math
