// The renderer's output tree, and what is done with it once rendered: affixes
// and delimiters put in place, quotation marks chosen, punctuation merged at
// the joints, then written as HTML (the test suite's form), plain text (sort
// keys, disambiguation) or the rendered-output model of rendered.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "citer/csl/style.h"
#include "citer/rendered.h"

namespace veltro::citer::csl {

// What a node stands for, where later stages need to find it again.
enum class Role : std::uint8_t {
    None,
    Names,           // the output of a cs:names element
    Name,            // one name of a name list
    YearSuffix,      // the year-suffix
    CitationNumber,  // the citation number
    Locator,         // the locator variable
    Date,            // a date
};

enum class QuoteMark : std::uint8_t { None, Open, Close };

struct Node {
    // A leaf holds text; a group holds children.
    bool leaf = false;
    std::string text;
    std::vector<Node> children;
    std::string prefix;
    std::string suffix;
    std::string delimiter;  // between non-empty children
    Decorations decorations;
    Display display = Display::None;
    bool quotes = false;
    bool nocase = false;  // text-case leaves it alone
    bool atomic = false;  // one field value: punctuation inside stays as written
    Role role = Role::None;
    QuoteMark quote_mark = QuoteMark::None;  // set on the marks put in by `finish`
    std::string url;  // a link target for the whole node

    static Node text_leaf(std::string text) {
        Node n;
        n.leaf = true;
        n.text = std::move(text);
        return n;
    }
    static Node group(std::vector<Node> children = {}) {
        Node n;
        n.children = std::move(children);
        return n;
    }
};

// Whether any leaf below holds text.
bool has_text(const Node& node);

// The plain text of a node as it would print (affixes and delimiters of
// non-empty parts included, quotation marks as given).
struct QuoteTerms {
    std::string open = "\u201C";
    std::string close = "\u201D";
    std::string open_inner = "\u2018";
    std::string close_inner = "\u2019";
};

// Puts affixes, delimiters and quotation marks in place as leaves, drops
// empty parts and merges punctuation where two pieces meet (moving periods
// and commas into closing quotation marks when `punctuation_in_quote`).
// The result has no prefix, suffix, delimiter or quotes left.
Node finish(Node node, const QuoteTerms& quotes, bool punctuation_in_quote);

// The text of a finished node without markup.
std::string plain_text(const Node& finished);
// Shorthand: finish a copy and take its plain text.
std::string plain_text_of(const Node& node, const QuoteTerms& quotes, bool punctuation_in_quote);

// The suite's HTML form of a finished node ("&", "<", ">" as character
// references; decorations as tags that flip inside the same decoration).
std::string to_html(const Node& finished);

// The rendered-output model: text pieces with their resolved formatting,
// elements for display blocks, links for nodes with a URL.
std::vector<RenderedElement> to_rendered(const Node& finished);

}  // namespace veltro::citer::csl
