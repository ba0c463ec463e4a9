/*
 * Edits the raw fragment as text so that a namespace-aware parser accepts it, then parses it and
 * hands the root element to the converter. The prefix scan runs on the untouched input, before
 * drawings are cut, and its result is spliced into the bare root tags. A parse error comes back as
 * an OmmlFailure value, not as an exception.
 */
#include "mather/readers/omml/omml_reader.h"

#include <re2/re2.h>

#include "common/regex.h"

namespace veltro::math {
namespace {

// An element prefix in a tag, or an attribute prefix after white space.
const Regex& prefix_pattern() {
    // Group 1 captures an element prefix, group 2 an attribute prefix; a name such as a-b: or _x:
    // matches neither.
    static const Regex pattern(R"(</?([A-Za-z][A-Za-z0-9_]*):|\s([A-Za-z][A-Za-z0-9_]*):[A-Za-z])");
    return pattern;
}

const Regex& drawing_pattern() {
    // (?s) lets the dot cross line breaks, and the lazy .*? stops at the first end tag, so math
    // between two drawings survives.
    static const Regex pattern(R"((?s)<w:drawing>.*?</w:drawing>)");
    return pattern;
}

// Works in one pass, so inserted text is not searched again; from must not be empty, or pos would
// never advance.
void replace_every(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const auto hit = text.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    if (pos == 0) return;
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

}  // namespace

std::set<std::string> omml_prefixes(std::string_view xml) {
    std::set<std::string> prefixes;
    const re2::RE2& re = prefix_pattern().re2();
    re2::StringPiece groups[3];
    const re2::StringPiece text(xml.data(), xml.size());
    std::size_t pos = 0;
    while (pos < xml.size() && re.Match(text, pos, xml.size(), re2::RE2::UNANCHORED, groups, 3)) {
        // RE2 leaves data() null for a group that took no part in the match.
        const auto& prefix = groups[1].data() != nullptr ? groups[1] : groups[2];
        if (prefix.data() != nullptr) {
            std::string name(prefix.data(), prefix.size());
            if (name != "xml" && name != "xmlns") prefixes.insert(std::move(name));
        }
        const auto end = static_cast<std::size_t>(groups[0].data() + groups[0].size() - xml.data());
        pos = end > pos ? end : pos + 1;
    }
    return prefixes;
}

std::string namespace_declarations(const std::set<std::string>& prefixes) {
    std::string out;
    for (const auto& p : prefixes) {
        if (!out.empty()) out += ' ';
        out += "xmlns:" + p + "=\"urn:penloft:omml:" + p + "\"";
    }
    return out;
}

std::string prepare_omml(std::string_view xml) {
    const std::string declarations = namespace_declarations(omml_prefixes(xml));
    std::string text(xml);
    // The closing bracket in the search text keeps m:oMath from matching m:oMathPara and leaves
    // tags with attributes alone.
    replace_every(text, "<m:oMathPara>", "<m:oMathPara " + declarations + ">");
    replace_every(text, "<m:oMath>", "<m:oMath " + declarations + ">");
    drawing_pattern().replace_all(text, "");
    return text;
}

OmmlReadResult read_omml(std::string_view xml) {
    const std::string text = prepare_omml(xml);
    try {
        const auto document = xml::parse_tree(text, {.max_depth = kMaxNestingDepth, .max_nodes = 0});
        return convert_omml_element(document.root);
    } catch (const xml::TreeError& e) {
        return OmmlFailure{std::string("Error parsing XML: ") + e.what()};
    }
}

}  // namespace veltro::math
