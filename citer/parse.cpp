#include "citer/parse.h"

#include <cstring>
#include <type_traits>
#include <variant>
#include <string>
#include <utility>

#include "common/ascii.h"
#include "common/unicode_space.h"
#include "common/utf8.h"

namespace veltro::citer {
namespace {

// Key characters: ASCII letters and digits, "_", ":", "-", "." and "/".
bool is_key_char(char c) {
    return ascii::is_alnum(c) || c == '_' || c == ':' || c == '-' || c == '.' || c == '/';
}

// The first character of a bare key: an ASCII letter or digit or "_".
bool is_bare_key_start(char c) {
    return ascii::is_alnum(c) || c == '_';
}

std::size_t key_end(std::string_view text, std::size_t at) {
    while (at < text.size() && is_key_char(text[at])) ++at;
    return at;
}

// The leftmost bracket group at or after `from`: "[" and "]" with no other
// bracket between them and an "@" followed by a key character inside.
// Fills `whole` and `inside`. (The text is UTF-8: the ASCII characters
// looked for never occur inside a longer sequence.)
bool find_bracket_group(std::string_view text, std::size_t from, std::string_view& whole, std::string_view& inside) {
    std::size_t open = text.find('[', from);
    while (open != std::string_view::npos) {
        const std::size_t close = text.find_first_of("[]", open + 1);
        if (close == std::string_view::npos) return false;
        if (text[close] == '[') {
            open = close;
            continue;
        }
        const std::string_view in = text.substr(open + 1, close - open - 1);
        for (std::size_t at = in.find('@'); at != std::string_view::npos; at = in.find('@', at + 1)) {
            if (at + 1 < in.size() && is_key_char(in[at + 1])) {
                whole = text.substr(open, close - open + 1);
                inside = in;
                return true;
            }
        }
        open = text.find('[', close + 1);
    }
    return false;
}

// The leftmost key in a piece of a bracket group: an optional "-", "@" and
// key characters. Fills `whole`, whether the "-" is there, and the key.
bool find_key(std::string_view text, std::string_view& whole, bool& suppress, std::string_view& key) {
    for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
        if (at + 1 >= text.size() || !is_key_char(text[at + 1])) continue;
        const std::size_t end = key_end(text, at + 1);
        suppress = at > 0 && text[at - 1] == '-';
        const std::size_t start = suppress ? at - 1 : at;
        whole = text.substr(start, end - start);
        key = text.substr(at + 1, end - at - 1);
        return true;
    }
    return false;
}

// The leftmost bare key at or after `from`: "@", a key that starts with a
// letter, digit or "_", and an optional "[locator]" after Unicode white
// space. Fills `whole`, the key and the locator (empty when none).
bool find_bare_key(std::string_view text, std::size_t from, std::string_view& whole, std::string_view& key,
                   std::string_view& locator) {
    for (std::size_t at = text.find('@', from); at != std::string_view::npos; at = text.find('@', at + 1)) {
        if (at + 1 >= text.size() || !is_bare_key_start(text[at + 1])) continue;
        const std::size_t end = key_end(text, at + 2);
        key = text.substr(at + 1, end - at - 1);
        locator = {};
        whole = text.substr(at, end - at);
        std::size_t i = end;
        while (i < text.size()) {
            const auto d = utf8::decode_at(text, i);
            if (!is_unicode_space(d.cp)) break;
            i += d.len;
        }
        if (i < text.size() && text[i] == '[') {
            const std::size_t close = text.find(']', i + 1);
            if (close != std::string_view::npos) {
                locator = text.substr(i + 1, close - i - 1);
                whole = text.substr(at, close + 1 - at);
            }
        }
        return true;
    }
    return false;
}

bool is_guard(char c) {
    return ascii::is_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_';
}

inline bool has_at(std::string_view text) {
    // Most texts are words: a short one is looked over in place.
    if (text.size() <= ascii::kShortText) return ascii::short_has_byte(text, '@');
    return std::memchr(text.data(), '@', text.size()) != nullptr;
}

// The position of the last "[" or "]" of the text, or npos.
std::size_t last_bracket(std::string_view text) {
    if (text.size() <= ascii::kShortText) {
        for (std::size_t k = text.size(); k-- > 0;)
            if (text[k] == '[' || text[k] == ']') return k;
        return std::string_view::npos;
    }
    const auto* open = static_cast<const char*>(memrchr(text.data(), '[', text.size()));
    const auto* close = static_cast<const char*>(memrchr(text.data(), ']', text.size()));
    const char* last = open == nullptr || (close != nullptr && close > open) ? close : open;
    return last == nullptr ? std::string_view::npos : static_cast<std::size_t>(last - text.data());
}

std::size_t offset_in(std::string_view outer, std::string_view inner) {
    return static_cast<std::size_t>(inner.data() - outer.data());
}

Inlines str_list(std::string_view text) {
    Inlines out;
    if (!text.empty()) out.emplace_back(Str{std::string(text)});
    return out;
}

std::string_view trim_space_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto d = utf8::decode_at(text, i);
        if (!is_unicode_space(d.cp)) break;
        i += d.len;
    }
    return text.substr(i);
}

// The citation of one ";"-piece of a bracket group, when it holds a key.
bool piece_citation(std::string_view piece, Citation& out) {
    piece = trim_space_start(piece);
    std::string_view whole, key;
    bool suppress = false;
    if (!find_key(piece, whole, suppress, key)) return false;
    const std::size_t start = offset_in(piece, whole);
    out.id = std::string(key);
    out.mode = suppress ? CitationMode::SuppressAuthor : CitationMode::NormalCitation;
    out.prefix = str_list(piece.substr(0, start));
    out.suffix = str_list(piece.substr(start + whole.size()));
    return true;
}

// Splits text at its bracket groups: on_text gets the text between them
// (never empty) and each group that holds no citation, on_cite each other
// group's citations with its whole text, in the order of the text.
template <class OnText, class OnCite>
void scan_bracket_citations(std::string_view text, OnText&& on_text, OnCite&& on_cite) {
    std::size_t pos = 0;
    std::string_view whole, inside;
    while (find_bracket_group(text, pos, whole, inside)) {
        const std::size_t start = offset_in(text, whole);
        if (start > pos) on_text(text.substr(pos, start - pos));
        std::vector<Citation> citations;
        std::size_t piece_start = 0;
        for (;;) {
            const std::size_t semicolon = inside.find(';', piece_start);
            const std::string_view piece = inside.substr(piece_start, semicolon - piece_start);
            Citation c;
            if (piece_citation(piece, c)) citations.push_back(std::move(c));
            if (semicolon == std::string_view::npos) break;
            piece_start = semicolon + 1;
        }
        if (citations.empty())
            on_text(whole);
        else
            on_cite(std::move(citations), whole);
        pos = start + whole.size();
    }
    if (pos < text.size()) on_text(text.substr(pos));
}

// Splits text at its bare keys the same way.
template <class OnText, class OnCite>
void scan_bare_citations(std::string_view text, OnText&& on_text, OnCite&& on_cite) {
    std::size_t pos = 0;   // start of the text not yet given out
    std::size_t from = 0;  // where the next search starts
    std::string_view whole, key, locator;
    while (find_bare_key(text, from, whole, key, locator)) {
        const std::size_t start = offset_in(text, whole);
        from = start + whole.size();
        if (start > 0 && is_guard(text[start - 1])) continue;
        if (start > pos) on_text(text.substr(pos, start - pos));
        Citation c;
        c.id = std::string(key);
        c.mode = CitationMode::AuthorInText;
        c.suffix = str_list(locator);
        on_cite(std::vector<Citation>{std::move(c)}, whole);
        pos = from;
    }
    if (pos < text.size()) on_text(text.substr(pos));
}

// The text of a run of Str inlines split at its citations: bracket groups
// first, then bare keys in the texts left between them.
template <class OnText, class OnCite>
void scan_text_citations(std::string_view text, OnText&& on_text, OnCite&& on_cite) {
    scan_bracket_citations(
        text,
        [&](std::string_view piece) {
            if (has_at(piece))
                scan_bare_citations(piece, on_text, on_cite);
            else
                on_text(piece);
        },
        on_cite);
}

// Puts the pieces of a scan into a list: a Str per text, a Cite per group
// of citations.
struct InlineSink {
    Inlines& out;
    void operator()(std::string_view text) const { out.emplace_back(Str{std::string(text)}); }
    void operator()(std::vector<Citation>&& citations, std::string_view whole) const {
        out.emplace_back(Cite{std::move(citations), {Str{std::string(whole)}}});
    }
};

// Str and Cite inlines for the joined text of a run of Str inlines.
void append_text_citations(std::string_view text, Inlines& out) {
    const InlineSink sink{out};
    scan_text_citations(text, sink, sink);
}

// The places both walks enter. For each block of the list: the inline list
// of a Plain, Para or Header goes to on_inlines, and the blocks of quotes,
// list items and table cells (header cells first) are walked in turn.
// BlockList is Blocks or const Blocks.
template <class BlockList, class OnInlines>
void each_block_inlines(BlockList& blocks, std::size_t depth, OnInlines& on_inlines) {
    if (depth > kMaxCitationWalkDepth) return;
    for (auto& b : blocks) {
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Plain> || std::is_same_v<T, Para> || std::is_same_v<T, Header>) {
                    on_inlines(v.content, depth + 1);
                } else if constexpr (std::is_same_v<T, BlockQuote>) {
                    each_block_inlines(v.content, depth + 1, on_inlines);
                } else if constexpr (std::is_same_v<T, OrderedList> || std::is_same_v<T, BulletList>) {
                    for (auto& item : v.items) each_block_inlines(item, depth + 1, on_inlines);
                } else if constexpr (std::is_same_v<T, Table>) {
                    for (auto& cell : v.header) each_block_inlines(cell, depth + 1, on_inlines);
                    for (auto& row : v.rows)
                        for (auto& cell : row) each_block_inlines(cell, depth + 1, on_inlines);
                }
            },
            b.variant());
    }
}

// The lists nested in one inline that both walks enter: the content of Emph,
// Strong and the text of links and images go to on_inlines, the blocks of a
// Note to on_blocks.
template <class InlineT, class OnInlines, class OnBlocks>
void each_nested(InlineT& x, std::size_t depth, OnInlines&& on_inlines, OnBlocks&& on_blocks) {
    std::visit(
        [&](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Emph> || std::is_same_v<T, Strong> || std::is_same_v<T, Link> ||
                          std::is_same_v<T, Image>) {
                on_inlines(v.content, depth + 1);
            } else if constexpr (std::is_same_v<T, Note>) {
                on_blocks(v.content, depth + 1);
            }
        },
        x.variant());
}

void parse_inlines(Inlines& inlines, std::size_t depth);

void walk_blocks(Blocks& blocks, std::size_t depth) {
    auto on_inlines = [](Inlines& inlines, std::size_t d) { parse_inlines(inlines, d); };
    each_block_inlines(blocks, depth, on_inlines);
}

void parse_inlines(Inlines& inlines, std::size_t depth) {
    if (depth > kMaxCitationWalkDepth) return;
    bool any_str = false;
    for (Inline& x : inlines) {
        any_str = any_str || std::holds_alternative<Str>(x);
        each_nested(x, depth, parse_inlines, walk_blocks);
    }
    if (!any_str) return;

    // Joins each run of Str inlines; citations in its text become Cite inlines.
    Inlines out;
    out.reserve(inlines.size());
    std::string buffer;
    auto flush = [&] {
        if (buffer.empty()) return;
        if (has_at(buffer))
            append_text_citations(buffer, out);
        else
            out.emplace_back(Str{std::move(buffer)});
        buffer.clear();
    };
    for (Inline& x : inlines) {
        if (auto* s = std::get_if<Str>(&x)) {
            if (buffer.empty())
                buffer = std::move(s->text);
            else
                buffer += s->text;
        } else {
            flush();
            out.push_back(std::move(x));
        }
    }
    flush();
    inlines = std::move(out);
}

void visit_blocks(std::span<const Block> blocks, std::size_t depth, const CitationVisitor& visit);

// Visits each citation that a run of text holds.
void visit_text_citations(std::string_view text, const CitationVisitor& visit) {
    scan_text_citations(
        text, [](std::string_view) {},
        [&](std::vector<Citation>&& citations, std::string_view) {
            for (const Citation& citation : citations) visit(citation);
        });
}

// The citations parse_inlines would make of a list, found without changing
// it; the text of a run of Str inlines is joined only when it holds an "@".
void visit_inlines(const Inlines& inlines, std::size_t depth, const CitationVisitor& visit) {
    if (depth > kMaxCitationWalkDepth) return;
    std::size_t run_start = 0;
    bool run_has_at = false;
    const auto flush = [&](std::size_t run_end) {
        if (!run_has_at) return;
        run_has_at = false;
        std::string text;
        for (std::size_t i = run_start; i < run_end; ++i) text += std::get<Str>(inlines[i]).text;
        visit_text_citations(text, visit);
    };
    for (std::size_t i = 0; i < inlines.size(); ++i) {
        const Inline& x = inlines[i];
        if (const auto* s = std::get_if<Str>(&x)) {
            if (i == 0 || !std::holds_alternative<Str>(inlines[i - 1])) run_start = i;
            run_has_at = run_has_at || has_at(s->text);
            continue;
        }
        flush(i);
        each_nested(
            x, depth, [&](const Inlines& list, std::size_t d) { visit_inlines(list, d, visit); },
            [&](const Blocks& list, std::size_t d) { visit_blocks(list, d, visit); });
    }
    flush(inlines.size());
}

void visit_blocks(std::span<const Block> blocks, std::size_t depth, const CitationVisitor& visit) {
    auto on_inlines = [&](const Inlines& inlines, std::size_t d) { visit_inlines(inlines, d, visit); };
    each_block_inlines(blocks, depth, on_inlines);
}

void collect_blocks(const Blocks& blocks, std::size_t depth, std::vector<CitationGroup>& out);

void collect_inlines(const Inlines& inlines, std::size_t depth, std::vector<CitationGroup>& out) {
    if (depth > kMaxCitationWalkDepth) return;
    for (const Inline& x : inlines) {
        if (const auto* c = std::get_if<Cite>(&x)) {
            out.emplace_back(*c->citations);
            continue;
        }
        each_nested(
            x, depth, [&](const Inlines& list, std::size_t d) { collect_inlines(list, d, out); },
            [&](const Blocks& list, std::size_t d) { collect_blocks(list, d, out); });
    }
}

void collect_blocks(const Blocks& blocks, std::size_t depth, std::vector<CitationGroup>& out) {
    auto on_inlines = [&](const Inlines& inlines, std::size_t d) { collect_inlines(inlines, d, out); };
    each_block_inlines(blocks, depth, on_inlines);
}

}  // namespace

void walk_citations(Blocks& blocks) { walk_blocks(blocks, 0); }

void for_each_text_citation(std::span<const Block> blocks, const CitationVisitor& visit) {
    visit_blocks(blocks, 0, visit);
}

void TextCitationScan::flush(std::span<const Inline> slice, std::size_t run_start, std::size_t run_end) {
    if (!in_run_) return;
    in_run_ = false;
    if (!run_has_at_) {
        carried_.clear();
        return;
    }
    run_has_at_ = false;
    std::string text = std::move(carried_);
    carried_.clear();
    for (std::size_t i = run_start; i < run_end; ++i) text += std::get<Str>(slice[i]).text;
    visit_text_citations(text, visit_);
}

// Before the first "@" of a run, its text bears on the citations only from
// a "[" that no bracket follows (a bracket group may open there) and by its
// last byte (the one before a key at the start of what comes). The whole
// run's text is parsed the same with the rest left out.
void TextCitationScan::carry_tail() {
    const auto text_of = [](const Inline& x) -> const std::string& { return std::get_if<Str>(&x)->text; };
    if (run_has_at_) {
        for (const Inline& x : tail_) carried_ += text_of(x);
        return;
    }
    // The last bracket, looked for from the end.
    std::size_t last_text = tail_.size();
    for (std::size_t k = tail_.size(); k-- > 0;) {
        const std::string& text = text_of(tail_[k]);
        if (text.empty()) continue;
        if (last_text == tail_.size()) last_text = k;
        const std::size_t at = last_bracket(text);
        if (at == std::string_view::npos) continue;
        if (text[at] == '[') {
            carried_.assign(text, at);
            for (std::size_t j = k + 1; j < tail_.size(); ++j) carried_ += text_of(tail_[j]);
        } else {
            carried_.assign(1, text_of(tail_[last_text]).back());
        }
        return;
    }
    if (last_text == tail_.size()) return;
    if (!carried_.empty() && carried_.front() == '[') {
        for (const Inline& x : tail_) carried_ += text_of(x);
    } else {
        carried_.assign(1, text_of(tail_[last_text]).back());
    }
}

void TextCitationScan::add(std::span<const Inline> slice) {
    // A paragraph's inlines are one level below its block.
    constexpr std::size_t kDepth = 1;
    carry_tail();
    tail_ = {};
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < slice.size(); ++i) {
        const Inline& x = slice[i];
        if (const auto* s = std::get_if<Str>(&x)) {
            if (!in_run_) run_start = i;
            in_run_ = true;
            run_has_at_ = run_has_at_ || has_at(s->text);
            continue;
        }
        if (in_run_) {
            // A run without "@" ends here, most often at a Space.
            if (run_has_at_) {
                flush(slice, run_start, i);
            } else {
                in_run_ = false;
                carried_.clear();
            }
        }
        // Nothing is nested in the most common kinds.
        if (std::holds_alternative<Space>(x) || std::holds_alternative<SoftBreak>(x)) continue;
        each_nested(
            x, kDepth, [&](const Inlines& list, std::size_t d) { visit_inlines(list, d, visit_); },
            [&](const Blocks& list, std::size_t d) { visit_blocks(list, d, visit_); });
    }
    if (in_run_) tail_ = slice.subspan(run_start);
}

void TextCitationScan::finish() {
    flush(tail_, 0, tail_.size());
    tail_ = {};
    carried_.clear();
}

void parse_citations(Inlines& inlines) { parse_inlines(inlines, 0); }

Inlines parse_bracket_citations(std::string_view text) {
    Inlines out;
    const InlineSink sink{out};
    scan_bracket_citations(text, sink, sink);
    return out;
}

Inlines parse_bare_citations(std::string_view text) {
    Inlines out;
    const InlineSink sink{out};
    scan_bare_citations(text, sink, sink);
    return out;
}

std::vector<CitationGroup> collect_citation_ids(const Blocks& blocks) {
    std::vector<CitationGroup> out;
    collect_blocks(blocks, 0, out);
    return out;
}

}  // namespace veltro::citer
