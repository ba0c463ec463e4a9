#include "citer/csl/output.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory_resource>

namespace veltro::citer::csl {

Node& Node::operator=(const Node& other) {
    if (this == &other) return *this;
    copy_attributes(other);
    text = other.text;
    children = other.children;
    extras_ = other.extras_ ? std::make_unique<Extras>(*other.extras_) : nullptr;
    return *this;
}

bool has_text(const Node& node) {
    if (node.leaf) return !node.text.empty();
    // Leaves are looked at in place: most children are leaves.
    for (const Node& c : node.children)
        if (c.leaf ? !c.text.empty() : has_text(c)) return true;
    return false;
}

namespace {

constexpr std::size_t kMaxOutputDepth = 400;

// The quotation marks around a node: 0 none, 1 the outer ones, 2 the inner
// ones. Quotes flip inside quotes of their own kind; curly single marks
// typed in a field stay single outside quotes.
constexpr int kNoQuotes = 0, kOuterQuotes = 1, kInnerQuotes = 2;

bool uses_outer_marks(const Node& n, int enclosing) {
    return n.single_quotes ? enclosing == kInnerQuotes : enclosing != kOuterQuotes;
}

bool finish_rec(Node& n, int quote_depth, const QuoteTerms& q, std::size_t depth) {
    if (n.leaf) return !n.text.empty();
    if (depth > kMaxOutputDepth) {
        n.children.clear();
        return false;
    }
    const bool outer = uses_outer_marks(n, quote_depth);
    const int inner_depth = n.quotes ? (outer ? kOuterQuotes : kInnerQuotes) : quote_depth;
    // Drop the empty children in place.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n.children.size(); ++i) {
        Node& c = n.children[i];
        if (c.leaf ? c.text.empty() : !finish_rec(c, inner_depth, q, depth + 1)) continue;
        if (kept != i) n.children[kept] = std::move(n.children[i]);
        ++kept;
    }
    if (kept == 0) {
        n.children.clear();
        n.clear_affixes();
        return false;
    }
    const bool delimited = kept > 1 && !n.delimiter().empty();
    const bool affixed = !n.prefix().empty() || !n.suffix().empty();
    if (!delimited && !n.quotes && !affixed) {
        n.children.resize(kept);
        n.clear_affixes();
        return true;
    }
    // The children with delimiters between them and quotation marks around
    // them, laid out once in a list of their final size.
    const bool keep_inside = affixed && (!n.decorations.empty() || !n.url().empty());
    std::vector<Node> content;
    content.reserve(kept + (delimited ? kept - 1 : 0) + (n.quotes ? 2 : 0) + (affixed && !keep_inside ? 2 : 0));
    if (affixed && !keep_inside && !n.prefix().empty()) append_leaf(content, n.prefix());
    if (n.quotes) {
        append_leaf(content, outer ? q.open : q.open_inner).quote_mark = QuoteMark::Open;
    }
    for (std::size_t i = 0; i < kept; ++i) {
        if (i > 0 && delimited) append_leaf(content, n.delimiter());
        content.push_back(std::move(n.children[i]));
    }
    if (n.quotes) {
        append_leaf(content, outer ? q.close : q.close_inner).quote_mark = QuoteMark::Close;
        n.quotes = false;
    }
    if (affixed && !keep_inside && !n.suffix().empty()) append_leaf(content, n.suffix());
    if (keep_inside) {
        // The decorations and link stay with the content, inside the affixes.
        Node inner = Node::group(std::move(content));
        inner.decorations = n.decorations;
        inner.set_url(n.url());
        n.decorations = {};
        content = std::vector<Node>();
        content.reserve(3);
        if (!n.prefix().empty()) append_leaf(content, n.prefix());
        content.push_back(std::move(inner));
        if (!n.suffix().empty()) append_leaf(content, n.suffix());
        n.set_url({});
    }
    n.children = std::move(content);
    n.clear_affixes();
    return true;
}

// A leaf with the atomic node it sits in (0: none): the joints inside one
// field value are left as written.
struct Leaf {
    Node* node;
    std::size_t atom;
};

bool is_punct(char c) { return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?'; }

// What two punctuation marks become when they meet.
std::string merge_punct(char left, char right) {
    if (left == right) return std::string(1, left);
    switch (left) {
        case ':':
            if (right == '.') return ":";
            if (right == '!' || right == '?') return std::string(1, right);
            break;
        case ';':
            if (right == '.' || right == ':') return ";";
            if (right == '!' || right == '?') return std::string(1, right);
            break;
        case '!':
        case '?':
            if (right == '.' || right == ':') return std::string(1, left);
            break;
        default:
            break;
    }
    return std::string{left, right};
}

bool moves_into_quote(char c) { return c == '.' || c == ',' || c == '!' || c == '?'; }

// Moves a run of punctuation that follows closing quotation marks inside
// them (what moves: . , ! ?), merging it with the quoted text's own final
// mark. `k` indexes the closing mark in `with_text`.
void into_quote(const std::pmr::vector<Leaf>& with_text, std::size_t k, Node& right) {
    while (k > 0 && with_text[k - 1].node->quote_mark == QuoteMark::Close) --k;
    if (k == 0) return;
    Node* inner = with_text[k - 1].node;
    if (inner->quote_mark != QuoteMark::None) return;
    const char r0 = right.text[0];
    std::string merged(1, r0);
    if (!inner->text.empty() && is_punct(inner->text.back())) {
        merged = merge_punct(inner->text.back(), r0);
        inner->text.pop_back();
    }
    right.text.erase(0, 1);
    std::size_t split = 0;
    while (split < merged.size() && moves_into_quote(merged[split])) ++split;
    inner->text += merged.substr(0, split);
    right.text.insert(0, merged.substr(split));
}

// Whether a mark after closing quotation marks that stay outside is
// already said by the quoted text's own final mark ("?" before "."). `k`
// indexes the closing mark in `with_text`.
bool said_in_quote(const std::pmr::vector<Leaf>& with_text, std::size_t k, char right) {
    while (k > 0 && with_text[k - 1].node->quote_mark == QuoteMark::Close) --k;
    if (k == 0) return false;
    const Node* inner = with_text[k - 1].node;
    if (inner->quote_mark != QuoteMark::None || inner->text.empty() || !is_punct(inner->text.back())) return false;
    return merge_punct(inner->text.back(), right) == std::string(1, inner->text.back());
}

// Merges punctuation where leaves meet, leaf by leaf in order: each meets
// the last one before it that still holds text.
class PunctuationFixer {
public:
    PunctuationFixer(std::pmr::memory_resource* room, bool punctuation_in_quote)
        : with_text_(room), punctuation_in_quote_(punctuation_in_quote) {
        with_text_.reserve(64);
    }

    void run(Node& root) {
        if (root.leaf) leaf({&root, root.atomic ? ++next_id_ : 0});
        else walk(root, 0);
    }

private:
    void walk(Node& n, std::size_t current) {
        if (n.atomic && current == 0) current = ++next_id_;
        for (auto& c : n.children) {
            if (!c.leaf) walk(c, current);
            else leaf({&c, current == 0 && c.atomic ? ++next_id_ : current});
        }
    }

    void leaf(Leaf r) {
        Node& right = *r.node;
        for (int guard = 0; guard < 4 && !right.text.empty() && !with_text_.empty(); ++guard) {
            const Leaf& l = with_text_.back();
            if (right.quote_mark != QuoteMark::None || (r.atom != 0 && l.atom == r.atom)) break;
            Node& left = *l.node;
            const char r0 = right.text[0];
            if (r0 == ' ') {
                if (left.text.back() == ' ') right.text.erase(0, 1);
                break;
            }
            if (!is_punct(r0)) break;
            if (left.quote_mark == QuoteMark::Close) {
                if (punctuation_in_quote_) into_quote(with_text_, with_text_.size() - 1, right);
                else if (said_in_quote(with_text_, with_text_.size() - 1, r0)) right.text.erase(0, 1);
                break;
            }
            const char l0 = left.text.back();
            if (!is_punct(l0)) break;
            const std::string merged = merge_punct(l0, r0);
            if (merged == std::string(1, l0)) {
                right.text.erase(0, 1);
                break;
            }
            if (merged != std::string(1, r0)) break;
            // The right mark wins: the left one goes, and the right one meets
            // whatever came before it.
            left.text.pop_back();
            if (!left.text.empty()) break;
            with_text_.pop_back();
        }
        if (!right.text.empty()) with_text_.push_back(r);
    }

    std::pmr::vector<Leaf> with_text_;  // the leaves so far that still hold text
    bool punctuation_in_quote_;
    std::size_t next_id_ = 0;
};

void fix_punctuation(Node& root, bool punctuation_in_quote) {
    // The list lives on the stack unless the text has many pieces.
    std::array<std::byte, 2048> stack_room;
    std::pmr::monotonic_buffer_resource room(stack_room.data(), stack_room.size());
    PunctuationFixer(&room, punctuation_in_quote).run(root);
}

}  // namespace

Node finish(Node node, const QuoteTerms& quotes, bool punctuation_in_quote) {
    if (!finish_rec(node, kNoQuotes, quotes, 0)) return Node::group();
    fix_punctuation(node, punctuation_in_quote);
    return node;
}

namespace {

void plain_rec(const Node& n, std::string& out) {
    if (n.leaf) {
        out += n.text;
        return;
    }
    for (const auto& c : n.children) plain_rec(c, out);
}

void escape_html(std::string_view s, std::string& out) {
    for (const char c : s) {
        switch (c) {
            case '&': out += "&#38;"; break;
            case '<': out += "&#60;"; break;
            case '>': out += "&#62;"; break;
            default: out += c;
        }
    }
}

// The effective formatting while walking down, and the wrappers a node's
// decorations open on top of it (outermost first).
struct Wrap {
    std::string open;
    std::string close;
};

// Applies the decorations to the formatting state; `w`, when given, gets the
// wrappers they open.
void apply_decorations(const Decorations& d, Formatting& state, std::vector<Wrap>* w) {
    const auto add = [w](const char* open, const char* close) {
        if (w) w->push_back({open, close});
    };
    if (d.vertical_align && *d.vertical_align != state.vertical_align) {
        const VerticalAlign v = *d.vertical_align;
        if (v == VerticalAlign::Superscript) add("<sup>", "</sup>");
        else if (v == VerticalAlign::Subscript) add("<sub>", "</sub>");
        else if (state.vertical_align != VerticalAlign::None && state.vertical_align != VerticalAlign::Baseline)
            add("<span style=\"baseline\">", "</span>");
        state.vertical_align = v;
    }
    if (d.text_decoration) {
        if (*d.text_decoration == TextDecoration::Underline) {
            if (state.text_decoration == TextDecoration::Underline) {
                add("<span style=\"text-decoration:none;\">", "</span>");
                state.text_decoration = TextDecoration::None;
            } else {
                add("<span style=\"text-decoration:underline;\">", "</span>");
                state.text_decoration = TextDecoration::Underline;
            }
        } else if (state.text_decoration != TextDecoration::None) {
            add("<span style=\"text-decoration:none;\">", "</span>");
            state.text_decoration = TextDecoration::None;
        }
    }
    if (d.font_weight) {
        const FontWeight f = *d.font_weight;
        if (f == FontWeight::Bold && state.font_weight != FontWeight::Bold) {
            add("<b>", "</b>");
            state.font_weight = FontWeight::Bold;
        } else if (f == FontWeight::Light && state.font_weight != FontWeight::Light) {
            add("<span style=\"font-weight:light;\">", "</span>");
            state.font_weight = FontWeight::Light;
        } else if (f != FontWeight::Normal || state.font_weight != FontWeight::Normal) {
            add("<span style=\"font-weight:normal;\">", "</span>");
            state.font_weight = FontWeight::Normal;
        }
    }
    if (d.font_variant) {
        if (*d.font_variant == FontVariant::SmallCaps && state.font_variant != FontVariant::SmallCaps) {
            add("<span style=\"font-variant:small-caps;\">", "</span>");
            state.font_variant = FontVariant::SmallCaps;
        } else if (state.font_variant != FontVariant::Normal) {
            add("<span style=\"font-variant:normal;\">", "</span>");
            state.font_variant = FontVariant::Normal;
        }
    }
    if (d.font_style) {
        const FontStyle f = *d.font_style;
        if (f == FontStyle::Italic && state.font_style != FontStyle::Italic) {
            add("<i>", "</i>");
            state.font_style = FontStyle::Italic;
        } else if (f == FontStyle::Oblique && state.font_style != FontStyle::Oblique) {
            add("<span style=\"font-style:oblique;\">", "</span>");
            state.font_style = FontStyle::Oblique;
        } else if (f != FontStyle::Normal || state.font_style != FontStyle::Normal) {
            add("<span style=\"font-style:normal;\">", "</span>");
            state.font_style = FontStyle::Normal;
        }
    }
}

void html_rec(const Node& n, Formatting state, std::string& out) {
    if (n.leaf) {
        escape_html(n.text, out);
        return;
    }
    if (!has_text(n)) return;
    std::vector<Wrap> wraps;
    apply_decorations(n.decorations, state, &wraps);
    // The suite's layout of display blocks inside an entry.
    switch (n.display) {
        case Display::Block: out += "\n\n    <div class=\"csl-block\">"; break;
        case Display::LeftMargin: out += "\n    <div class=\"csl-left-margin\">"; break;
        case Display::RightInline: out += "<div class=\"csl-right-inline\">"; break;
        case Display::Indent: out += "<div class=\"csl-indent\">"; break;
        case Display::None: break;
    }
    for (const auto& w : wraps) out += w.open;
    for (const auto& c : n.children) html_rec(c, state, out);
    for (auto it = wraps.rbegin(); it != wraps.rend(); ++it) out += it->close;
    switch (n.display) {
        case Display::Block: out += "</div>\n"; break;
        case Display::LeftMargin: out += "</div>"; break;
        case Display::RightInline:
        case Display::Indent: out += "</div>\n  "; break;
        case Display::None: break;
    }
}

// A leaf's text for a piece: copied from a node that stays, moved out of one
// given away.
std::string piece_text(const Node& n) { return n.text; }
std::string piece_text(Node& n) { return std::move(n.text); }

template <class N>  // Node or const Node
void rendered_leaf(N& n, const Formatting& state, const std::string& url, std::vector<RenderedElement>& out) {
    if (n.text.empty()) return;
    const std::string& target = n.url().empty() ? url : n.url();
    if (!target.empty()) {
        out.emplace_back(LinkPiece{TextPiece{piece_text(n), state}, target});
        return;
    }
    if (!out.empty())
        if (auto* last = std::get_if<TextPiece>(&out.back().variant()); last && last->formatting == state) {
            // A run grows leaf by leaf: room for more than the next leaf.
            const std::size_t size = last->text.size() + n.text.size();
            if (size > last->text.capacity()) last->text.reserve(std::max<std::size_t>(2 * size, 64));
            last->text += n.text;
            return;
        }
    out.emplace_back(TextPiece{piece_text(n), state});
}

template <class N>  // Node or const Node
void rendered_rec(N& n, Formatting state, const std::string& url, std::vector<RenderedElement>& out) {
    if (n.leaf) {
        rendered_leaf(n, state, url, out);
        return;
    }
    // A node without text gives nothing: its leaves add no piece, and an
    // element is kept only when something went into it.
    if (!n.decorations.empty()) apply_decorations(n.decorations, state, nullptr);
    const std::string& link = n.url().empty() ? url : n.url();
    std::vector<RenderedElement>* into = &out;
    ElementNode element;
    if (n.display != Display::None) {
        element.display = n.display;
        into = &element.children;
    }
    // Leaves (most children) are taken in place.
    for (auto& c : n.children) {
        if (c.leaf) rendered_leaf(c, state, link, *into);
        else rendered_rec(c, state, link, *into);
    }
    if (n.display != Display::None && !element.children.empty()) out.push_back(std::move(element));
}

}  // namespace

std::string plain_text(const Node& finished) {
    std::string out;
    plain_rec(finished, out);
    return out;
}

namespace {

// The text a node would print, without building the finished tree: enough
// for sort keys and for telling cites apart (punctuation is not merged).
bool quick_text(const Node& n, int quote_depth, const QuoteTerms& q, std::string& out, std::size_t depth) {
    if (n.leaf) {
        out += n.text;
        return !n.text.empty();
    }
    if (depth > kMaxOutputDepth) return false;
    const std::size_t start = out.size();
    // (Most nodes have no affixes or delimiter: nothing is appended then.)
    if (!n.prefix().empty()) out += n.prefix();
    const bool outer = uses_outer_marks(n, quote_depth);
    if (n.quotes) out += outer ? q.open : q.open_inner;
    const std::size_t body = out.size();
    const std::string& delimiter = n.delimiter();
    const int inner_depth = n.quotes ? (outer ? kOuterQuotes : kInnerQuotes) : quote_depth;
    bool any = false;
    for (const auto& c : n.children) {
        // Leaves (most children) are taken in place.
        if (c.leaf) {
            if (c.text.empty()) continue;
            if (any && !delimiter.empty()) out += delimiter;
            out += c.text;
            any = true;
            continue;
        }
        const std::size_t before = out.size();
        if (any && !delimiter.empty()) out += delimiter;
        if (quick_text(c, inner_depth, q, out, depth + 1)) {
            any = true;
        } else {
            out.resize(before);
        }
    }
    if (!any || out.size() == body) {
        out.resize(start);
        return false;
    }
    if (n.quotes) out += outer ? q.close : q.close_inner;
    if (!n.suffix().empty()) out += n.suffix();
    return true;
}

}  // namespace

std::string plain_text_of(const Node& node, const QuoteTerms& quotes, bool punctuation_in_quote) {
    (void)punctuation_in_quote;
    std::string out;
    out.reserve(64);
    quick_text(node, kNoQuotes, quotes, out, 0);
    return out;
}

std::string to_html(const Node& finished) {
    std::string out;
    html_rec(finished, Formatting{}, out);
    return out;
}

std::vector<RenderedElement> to_rendered(const Node& finished) {
    std::vector<RenderedElement> out;
    rendered_rec(finished, Formatting{}, std::string(), out);
    return out;
}

std::vector<RenderedElement> to_rendered(Node&& finished) {
    std::vector<RenderedElement> out;
    rendered_rec(finished, Formatting{}, std::string(), out);
    return out;
}

}  // namespace veltro::citer::csl
