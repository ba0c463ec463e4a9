// The renderer's output tree, and what is done with it once rendered: affixes
// and delimiters put in place, quotation marks chosen, punctuation merged at
// the joints, then written as HTML (the test suite's form), plain text (sort
// keys, disambiguation) or the rendered-output model of rendered.h.
#pragma once

#include <cstdint>
#include <memory>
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
    Term,            // a term of the locale
};

enum class QuoteMark : std::uint8_t { None, Open, Close };

struct Node {
    // A leaf holds text; a group holds children.
    bool leaf = false;
    bool quotes = false;
    bool single_quotes = false;  // quoted with single marks at the outer level
    bool nocase = false;  // text-case leaves it alone
    bool atomic = false;  // one field value: punctuation inside stays as written
    Display display = Display::None;
    Role role = Role::None;
    QuoteMark quote_mark = QuoteMark::None;  // set on the marks put in by `finish`
    Decorations decorations;
    std::string text;
    std::vector<Node> children;

    Node() = default;
    Node(const Node& other) { *this = other; }
    Node& operator=(const Node& other);
    // A group's text is empty: moving it needs no copy of the string's
    // inline buffer.
    Node(Node&& other) noexcept : children(std::move(other.children)), extras_(std::move(other.extras_)) {
        copy_attributes(other);
        if (!other.text.empty()) text = std::move(other.text);
    }
    Node& operator=(Node&& other) noexcept {
        copy_attributes(other);
        if (!other.text.empty() || !text.empty()) text = std::move(other.text);
        children = std::move(other.children);
        extras_ = std::move(other.extras_);
        return *this;
    }

    // Affixes, the delimiter between non-empty children and a link target
    // for the whole node; most nodes have none, so they are kept apart.
    const std::string& prefix() const { return extras_ ? extras_->prefix : empty_string(); }
    const std::string& suffix() const { return extras_ ? extras_->suffix : empty_string(); }
    const std::string& delimiter() const { return extras_ ? extras_->delimiter : empty_string(); }
    const std::string& url() const { return extras_ ? extras_->url : empty_string(); }
    void set_prefix(std::string s) { set(&Extras::prefix, std::move(s)); }
    void set_suffix(std::string s) { set(&Extras::suffix, std::move(s)); }
    void set_delimiter(std::string s) { set(&Extras::delimiter, std::move(s)); }
    void set_url(std::string s) { set(&Extras::url, std::move(s)); }
    // Whether an affix, delimiter or link target was ever set.
    bool has_extras() const { return extras_ != nullptr; }
    // Drops the prefix, suffix and delimiter (the link target stays).
    void clear_affixes() {
        if (!extras_) return;
        if (extras_->url.empty()) {
            extras_.reset();
            return;
        }
        extras_->prefix.clear();
        extras_->suffix.clear();
        extras_->delimiter.clear();
    }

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
    // A group around the given nodes, moved in (an initializer list would
    // copy them).
    template <typename... Nodes>
    static Node wrap(Nodes&&... nodes) {
        Node n;
        n.children.reserve(sizeof...(nodes));
        (n.children.push_back(std::forward<Nodes>(nodes)), ...);
        return n;
    }

private:
    // The flags, marks and decorations of another node.
    void copy_attributes(const Node& other) {
        leaf = other.leaf;
        quotes = other.quotes;
        single_quotes = other.single_quotes;
        nocase = other.nocase;
        atomic = other.atomic;
        display = other.display;
        role = other.role;
        quote_mark = other.quote_mark;
        decorations = other.decorations;
    }
    struct Extras {
        std::string prefix;
        std::string suffix;
        std::string delimiter;
        std::string url;
    };
    // What the accessors give when nothing was set (no guard to check on
    // each call, as a function's own static would have).
    static inline const std::string kNone{};
    static const std::string& empty_string() { return kNone; }
    void set(std::string Extras::*field, std::string s) {
        if (!extras_) {
            if (s.empty()) return;
            extras_ = std::make_unique<Extras>();
        }
        (*extras_).*field = std::move(s);
    }
    std::unique_ptr<Extras> extras_;
};

// Appends a text leaf to a list of children, made in place.
inline Node& append_leaf(std::vector<Node>& out, std::string&& text) {
    Node& n = out.emplace_back();
    n.leaf = true;
    n.text = std::move(text);
    return n;
}
inline Node& append_leaf(std::vector<Node>& out, std::string_view text) {
    Node& n = out.emplace_back();
    n.leaf = true;
    n.text.assign(text.data(), text.size());
    return n;
}
inline Node& append_leaf(std::vector<Node>& out, const char* text) { return append_leaf(out, std::string_view(text)); }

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
// The text of an unfinished node, without punctuation merging: for sort keys
// and comparisons, where only sameness matters.
std::string plain_text_of(const Node& node, const QuoteTerms& quotes, bool punctuation_in_quote);

// The suite's HTML form of a finished node ("&", "<", ">" as character
// references; decorations as tags that flip inside the same decoration).
std::string to_html(const Node& finished);

// The rendered-output model: text pieces with their resolved formatting,
// elements for display blocks, links for nodes with a URL.
std::vector<RenderedElement> to_rendered(const Node& finished);
// The same, taking the texts out of the node (left empty).
std::vector<RenderedElement> to_rendered(Node&& finished);

}  // namespace veltro::citer::csl
