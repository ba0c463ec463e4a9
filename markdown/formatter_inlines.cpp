// Inline lists to Markdown text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/ascii.h"
#include "common/icu_uc.h"
#include "common/utf8.h"
#include "markdown/escape.h"
#include "markdown/formatter_state.h"

namespace veltro {
namespace {

// A stretch of an inline list in the tree. An item list is read from one or
// more: a whole list, or the contents of neighbouring emphasis merged.
using Slice = std::span<const Inline>;
using Slices = std::vector<Slice>;

template <class T, class... Ts>
constexpr std::size_t index_in(const std::variant<Ts...>*) {
    constexpr bool matches[] = {std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i)
        if (matches[i]) return i;
    return sizeof...(Ts);
}

// Position of an alternative in the inline variant.
template <class T>
constexpr std::size_t kIndex = index_in<T>(static_cast<const InlineVariant*>(nullptr));
static_assert(std::variant_size_v<InlineVariant> < UINT8_MAX);

// One element of the normalised list: an original element, or a run of
// merged texts, emphasis, code or math.
struct Item {
    const Inline* src = nullptr;   // the (first) original element; null for texts
    // Str, Code and Math: the text, borrowed from the tree until a merge
    // makes an owned copy.
    std::string_view borrowed;
    std::string owned;
    Slices inner;                  // Emph, Strong, Strikeout: the merged content
    // The first pulled slice of a streamed paragraph the item points into
    // (kNoChunk: none).
    std::size_t chunk = kNoChunk;
    std::uint8_t kind = 0;         // variant index
    bool is_owned = false;

    static constexpr std::size_t kNoChunk = SIZE_MAX;

    std::string_view text() const { return is_owned ? std::string_view(owned) : borrowed; }
    // Texts, code and formulas own their text once appended to, and then
    // point into no slice.
    void append(std::string_view more) {
        if (!is_owned) {
            owned.reserve(borrowed.size() + more.size());
            owned.assign(borrowed);
            is_owned = true;
            chunk = kNoChunk;
        }
        owned.append(more);
    }
};

// Item kind of a stretch of words and spaces that need no escaping, starting
// and ending with a space, held as the one slice in `inner`: as a neighbour
// it acts as a Space does.
constexpr std::size_t kPlainStretch = std::variant_size_v<InlineVariant>;

// Makes `item` a fresh item of a kind, keeping the room its strings had.
void reset(Item& item, std::size_t kind, const Inline* src) {
    item.src = src;
    item.borrowed = {};
    item.owned.clear();
    item.inner.clear();
    item.chunk = Item::kNoChunk;
    item.kind = static_cast<std::uint8_t>(kind);
    item.is_owned = false;
}

// Quotation marks that replace `Quoted`.
constexpr std::string_view kOpenQuote[] = {"\xE2\x80\x98", "\xE2\x80\x9C"};   // ‘ “
constexpr std::string_view kCloseQuote[] = {"\xE2\x80\x99", "\xE2\x80\x9D"};  // ’ ”

std::string_view quote_mark(QuoteType t, bool open) {
    const int i = t == QuoteType::DoubleQuote ? 1 : 0;
    return open ? kOpenQuote[i] : kCloseQuote[i];
}

bool is_emphasis(std::size_t k) { return k == kIndex<Emph> || k == kIndex<Strong> || k == kIndex<Strikeout>; }

const Inlines& emphasis_content(const Inline& x) {
    if (const auto* e = std::get_if<Emph>(&x)) return e->content;
    if (const auto* s = std::get_if<Strong>(&x)) return s->content;
    return std::get<Strikeout>(x).content;
}

// Content of the containers whose markup the writer cannot express.
const Inlines* spliced_content(const Inline& x) {
    if (const auto* s = std::get_if<Span>(&x)) return &s->content;
    if (const auto* s = std::get_if<SmallCaps>(&x)) return &s->content;
    if (const auto* s = std::get_if<Superscript>(&x)) return &s->content;
    if (const auto* s = std::get_if<Subscript>(&x)) return &s->content;
    if (const auto* q = std::get_if<Quoted>(&x)) return &q->content;
    return nullptr;
}

// Whether TeX ends in a command name of letters ("\\alpha", not "\\\\").
bool ends_in_control_word(std::string_view tex) {
    std::size_t i = tex.size();
    while (i > 0 && ascii::is_letter(tex[i - 1])) --i;
    if (i == tex.size() || i == 0 || tex[i - 1] != '\\') return false;
    std::size_t backslashes = 0;
    while (i > backslashes && tex[i - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

bool is_space(const Inline& x) { return std::holds_alternative<Space>(x); }

// Drops the Space elements at the front of the slices; returns how many.
std::size_t trim_front_spaces(Slices& slices) {
    std::size_t count = 0;
    std::size_t emptied = 0;
    for (; emptied < slices.size(); ++emptied) {
        Slice& s = slices[emptied];
        while (!s.empty() && is_space(s.front())) {
            s = s.subspan(1);
            ++count;
        }
        if (!s.empty()) break;
    }
    slices.erase(slices.begin(), slices.begin() + static_cast<std::ptrdiff_t>(emptied));
    return count;
}

// Drops the Space elements at the back of the slices; returns how many.
std::size_t trim_back_spaces(Slices& slices) {
    std::size_t count = 0;
    while (!slices.empty()) {
        Slice& s = slices.back();
        while (!s.empty() && is_space(s.back())) {
            s = s.first(s.size() - 1);
            ++count;
        }
        if (!s.empty()) break;
        slices.pop_back();
    }
    return count;
}

// An element of the walk, or a quotation mark when `element` is null.
struct Piece {
    const Inline* element = nullptr;
    std::string_view mark;
    std::size_t chunk = Item::kNoChunk;  // the pulled slice it is in
};

// The slices of a streamed paragraph, numbered in the order pulled, each
// kept while items point into it. A slice let go while notes were queued
// from the paragraph is kept in `kept` instead: a queued note points into
// the tree until its text is written.
class ChunkQueue {
public:
    ChunkQueue(const InlineSource& source, const FormatContext& ctx, std::vector<Inlines>& kept)
        : source_(source), ctx_(ctx), kept_(kept) {}
    ChunkQueue(const ChunkQueue&) = delete;
    ChunkQueue& operator=(const ChunkQueue&) = delete;
    ~ChunkQueue() { release_before(Item::kNoChunk); }

    // Pulls the next slice, then lets go of those numbered below
    // `keep_from`; null at the end.
    const Inlines* pull(std::size_t keep_from) {
        Inlines next;
        const bool more = source_(next);
        release_before(keep_from);
        if (!more) return nullptr;
        // Counted up to two: a formula is alone, or it is not.
        for (auto x = next.begin(); elements_ < 2 && x != next.end(); ++x) {
            if (const auto* s = std::get_if<Str>(&*x); s != nullptr && s->text.empty()) continue;
            if (++elements_ == 1) first_is_math_ = std::holds_alternative<Math>(*x);
        }
        live_.push_back({std::move(next), ctx_.footnotes.size()});
        return &live_.back().inlines;
    }

    // The number of the slice pulled last.
    std::size_t last() const { return first_ + live_.size() - 1; }

    // A paragraph of a single formula (empty texts aside).
    bool math_paragraph() const { return elements_ == 1 && first_is_math_; }

private:
    struct Chunk {
        Inlines inlines;
        std::size_t notes_before = 0;  // notes queued when it was pulled
    };

    void release_before(std::size_t keep_from) {
        while (!live_.empty() && first_ < keep_from) {
            if (ctx_.footnotes.size() > live_.front().notes_before) kept_.push_back(std::move(live_.front().inlines));
            live_.pop_front();
            ++first_;
        }
    }

    const InlineSource& source_;
    const FormatContext& ctx_;
    std::vector<Inlines>& kept_;
    std::deque<Chunk> live_;
    std::size_t first_ = 0;  // number of live_.front()
    std::size_t elements_ = 0;
    bool first_is_math_ = false;
};

// Gives the items of an inline list one at a time, so that a paragraph of
// millions of elements needs no list of its own. Spans (and quotes, between
// quotation marks) are spliced in and walked without recursion; neighbours
// of the same kind are merged; Space elements at the edges of emphasis are
// moved out of it; line breaks at the end and repeated line breaks are
// dropped.
class ItemReader {
public:
    explicit ItemReader(std::span<const Slice> slices) : slices_(slices) {}
    // Reads the slices `more` gives once `slices` are done; `slots` are the
    // caller's items, whose slices are kept while they point into them.
    ItemReader(ChunkQueue& more, std::span<const Item> slots) : more_(&more), slots_(slots) {}

    // Fills `item` with the next item; false at the end.
    bool next(Item& item);

private:
    struct Frame {
        const Inline* cur = nullptr;
        const Inline* end = nullptr;
        std::string_view close;  // the quotation mark that ends a quote
    };

    bool next_moved(Item& item);
    bool next_merged(Item& item);
    bool plain_stretch(Item& item);
    bool step(Piece& piece);
    bool take(const Inline& x, Piece& piece);
    // Walks on into the next slice of `more_`; false at the end.
    [[gnu::noinline]] bool pull();
    // The first pulled slice that an item or piece still points into.
    std::size_t oldest_chunk() const;

    std::span<const Slice> slices_;
    ChunkQueue* more_ = nullptr;
    std::span<const Item> slots_;
    std::size_t chunk_ = Item::kNoChunk;  // the pulled slice being walked
    std::size_t next_slice_ = 0;
    Frame outer_;               // the slice being walked
    std::vector<Frame> stack_;  // spliced containers inside it
    // The piece that ended the last item, when has_pending_; pieces are
    // stepped into it in place (a copy of a piece just written is slow).
    Piece pending_;
    bool has_pending_ = false;
    // An emphasis whose edge spaces were moved out, with their count.
    std::size_t spaces_before_ = 0;
    std::size_t spaces_after_ = 0;
    Item held_;
    bool has_held_ = false;
    Item put_back_;  // read ahead past line breaks
    bool has_put_back_ = false;
};

std::size_t kind_of(const Piece& piece) { return piece.element != nullptr ? piece.element->index() : kIndex<Str>; }

std::string_view text_of(const Piece& piece) {
    return piece.element != nullptr ? std::string_view(std::get<Str>(*piece.element).text) : piece.mark;
}

// Starts `item` from its first piece.
void begin_item(Item& item, const Piece& piece) {
    const std::size_t k = kind_of(piece);
    reset(item, k, k == kIndex<Str> ? nullptr : piece.element);
    item.chunk = piece.chunk;
    if (k == kIndex<Str>) {
        item.borrowed = text_of(piece);
    } else if (is_emphasis(k)) {
        if (const Inlines& content = emphasis_content(*piece.element); !content.empty()) item.inner.emplace_back(content);
    } else if (const auto* c = std::get_if<Code>(piece.element)) {
        item.borrowed = c->text;
    } else if (const auto* m = std::get_if<Math>(piece.element)) {
        item.borrowed = m->text;
    }
}

// Adds the piece to `item` when they are of a kind that merges.
bool merge_into(Item& item, const Piece& piece) {
    const std::size_t k = kind_of(piece);
    if (k != item.kind) return false;
    if (k == kIndex<Str>) {
        item.append(text_of(piece));
        return true;
    }
    if (is_emphasis(k)) {
        if (const Inlines& content = emphasis_content(*piece.element); !content.empty()) item.inner.emplace_back(content);
        return true;
    }
    if (const auto* c = std::get_if<Code>(piece.element)) {
        item.append(c->text);
        return true;
    }
    if (const auto* m = std::get_if<Math>(piece.element)) {
        // "\\alpha" and "x" joined would be the unknown command "\\alphax".
        if (ends_in_control_word(item.text()) && !m->text.empty() && ascii::is_letter(m->text.front()))
            item.append(" ");
        item.append(m->text);
        return true;
    }
    return false;
}

bool ItemReader::next(Item& item) {
    if (has_put_back_) {
        std::swap(item, put_back_);
        put_back_.chunk = Item::kNoChunk;
        has_put_back_ = false;
    } else if (!next_moved(item)) {
        return false;
    }
    if (item.kind != kIndex<LineBreak>) return true;
    // One line break stands for a run of them; none is written at the end.
    while (next_moved(put_back_)) {
        if (put_back_.kind != kIndex<LineBreak>) {
            has_put_back_ = true;
            return true;
        }
    }
    return false;
}

bool ItemReader::next_moved(Item& item) {
    if (spaces_before_ > 0) {
        --spaces_before_;
        reset(item, kIndex<Space>, nullptr);
        return true;
    }
    if (has_held_) {
        std::swap(item, held_);
        held_.chunk = Item::kNoChunk;
        has_held_ = false;
        return true;
    }
    if (spaces_after_ > 0) {
        --spaces_after_;
        reset(item, kIndex<Space>, nullptr);
        return true;
    }
    if (!next_merged(item)) return false;
    if (!is_emphasis(item.kind)) return true;
    spaces_before_ = trim_front_spaces(item.inner);
    spaces_after_ = trim_back_spaces(item.inner);
    if (spaces_before_ == 0) return true;
    std::swap(item, held_);
    has_held_ = true;
    return next_moved(item);
}

bool ItemReader::next_merged(Item& item) {
    if (!has_pending_ && !step(pending_)) return false;
    has_pending_ = false;
    if (pending_.element != nullptr && pending_.element->index() == kIndex<Space>) {
        if (plain_stretch(item)) return true;
    }
    begin_item(item, pending_);
    while (step(pending_)) {
        if (!merge_into(item, pending_)) {
            has_pending_ = true;
            break;
        }
    }
    return true;
}

// A word whose written form is its text, whatever stands around it.
bool is_plain_word(const Inline& x) {
    if (x.index() != kIndex<Str>) return false;
    const std::string& text = std::get<Str>(x).text;
    return !text.empty() && !may_need_escape(text);
}

// With the pending piece a Space: takes it and the pairs of a plain word and
// a Space that follow it in the frame as one item. Each word stands between
// two spaces, so none merges with a neighbour or is written differently for
// one.
bool ItemReader::plain_stretch(Item& item) {
    Frame& top = stack_.empty() ? outer_ : stack_.back();
    const Inline* first = pending_.element;
    if (top.cur == nullptr || first + 1 != top.cur) return false;
    const Inline* p = top.cur;
    while (top.end - p >= 2 && p[1].index() == kIndex<Space> && is_plain_word(p[0])) p += 2;
    if (p == top.cur) return false;
    reset(item, kPlainStretch, first);
    item.chunk = pending_.chunk;
    item.inner.emplace_back(first, p);
    top.cur = p;
    return true;
}

bool ItemReader::step(Piece& piece) {
    while (true) {
        Frame& top = stack_.empty() ? outer_ : stack_.back();
        if (top.cur != top.end) {
            if (take(*top.cur++, piece)) {
                piece.chunk = chunk_;
                return true;
            }
            continue;
        }
        if (stack_.empty()) {
            if (next_slice_ < slices_.size()) {
                const Slice s = slices_[next_slice_++];
                outer_ = {s.data(), s.data() + s.size(), {}};
                continue;
            }
            if (more_ == nullptr || !pull()) return false;
            continue;
        }
        const std::string_view close = top.close;
        stack_.pop_back();
        if (!close.empty()) {
            piece = {nullptr, close, chunk_};
            return true;
        }
    }
}

bool ItemReader::pull() {
    const Inlines* more = more_->pull(oldest_chunk());
    if (more == nullptr) return false;
    chunk_ = more_->last();
    outer_ = {more->data(), more->data() + more->size(), {}};
    return true;
}

std::size_t ItemReader::oldest_chunk() const {
    std::size_t oldest = std::min(held_.chunk, put_back_.chunk);
    if (has_pending_) oldest = std::min(oldest, pending_.chunk);
    for (const Item& slot : slots_) oldest = std::min(oldest, slot.chunk);
    return oldest;
}

// The piece an element gives; false for one that gives none of its own (an
// empty text, or a container spliced into the walk).
bool ItemReader::take(const Inline& x, Piece& piece) {
    // Spaces and words, by far the most common, first.
    if (x.index() == kIndex<Space>) {
        piece = {&x, {}};
        return true;
    }
    if (const Inlines* content = spliced_content(x)) {
        const auto* q = std::get_if<Quoted>(&x);
        stack_.push_back({content->data(), content->data() + content->size(),
                          q != nullptr ? quote_mark(q->type, false) : std::string_view()});
        if (q == nullptr) return false;
        piece = {nullptr, quote_mark(q->type, true)};
        return true;
    }
    // An empty text writes nothing; as an element of its own it would keep
    // a lone formula from being written as display math.
    if (const auto* s = std::get_if<Str>(&x); s != nullptr && s->text.empty()) return false;
    piece = {&x, {}};
    return true;
}

bool ends_alnum(const Item* item) {
    if (item == nullptr || item->kind != kIndex<Str> || item->text().empty()) return false;
    const std::string_view text = item->text();
    std::size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return is_unicode_alnum(utf8::decode_at(text, i).cp);
}

bool starts_alnum(const Item* item) {
    if (item == nullptr || item->kind != kIndex<Str> || item->text().empty()) return false;
    return is_unicode_alnum(utf8::decode_at(item->text(), 0).cp);
}

// Copies a text to `dst`; a word of up to 16 bytes as two machine words
// that may overlap, in place of a call.
char* put_text(char* dst, std::string_view text) {
    const char* src = text.data();
    const std::size_t n = text.size();
    if (n >= 8 && n <= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
    } else {
        std::memcpy(dst, src, n);
    }
    return dst + n;
}

bool is_ascii_punct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

std::size_t longest_run(std::string_view text, char c) {
    std::size_t best = 0;
    std::size_t run = 0;
    for (const char x : text) {
        run = x == c ? run + 1 : 0;
        if (run > best) best = run;
    }
    return best;
}

// A code span whose delimiters are longer than any backtick run inside.
void append_code_span(std::string& out, std::string_view text) {
    if (text.empty()) return;
    const std::size_t run = longest_run(text, '`');
    std::size_t fence = 1;
    bool pad = false;
    if (run > 0) {
        fence = std::max<std::size_t>(2, run + 1);
        pad = true;
    } else {
        // One space is stripped from each end of a span that has both and is
        // not all spaces, so pad such a text to keep its spaces.
        const bool all_spaces = text.find_first_not_of(' ') == std::string_view::npos;
        pad = !all_spaces && text.front() == ' ' && text.back() == ' ';
    }
    out.append(fence, '`');
    if (pad) out += ' ';
    const std::size_t start = out.size();
    out.append(text);
    for (std::size_t i = start; i < out.size(); ++i)
        if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';  // a line end in a span reads as a space anyway
    if (pad) out += ' ';
    out.append(fence, '`');
}

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '.' ||
           c == '-';
}

// Whether "<url>" reads back as an autolink to exactly this URL.
bool autolink_safe(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon < 2 || colon > 32) return false;
    if (!((url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z'))) return false;
    for (std::size_t i = 1; i < colon; ++i)
        if (!is_scheme_char(url[i])) return false;
    for (const char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || c == '<' || c == '>' || c == '\\' || c == '&') return false;
    }
    return true;
}

bool is_entity_start(std::string_view text, std::size_t amp) {
    std::size_t i = amp + 1;
    if (i < text.size() && text[i] == '#') ++i;
    const std::size_t start = i;
    while (i < text.size() && i - start < 32 && ascii::is_alnum(text[i])) ++i;
    return i > start && i < text.size() && text[i] == ';';
}

// A link destination that reads back as the same URL: in angle brackets when
// it holds spaces, controls or unbalanced parentheses.
void append_link_destination(std::string& out, std::string_view url) {
    bool angle = false;
    int depth = 0;
    for (const char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || c == '<' || c == '>') angle = true;
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) angle = true;
    }
    if (depth != 0) angle = true;
    if (angle) out += '<';
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (c == '\n') {
            out += "%0A";
            continue;
        }
        if (c == '\r') {
            out += "%0D";
            continue;
        }
        if (c == '\\' || (angle && (c == '<' || c == '>')) || (c == '&' && is_entity_start(url, i))) out += '\\';
        out += c;
    }
    if (angle) out += '>';
}

void format_slices(std::span<const Slice> slices, FormatContext& ctx, std::string& out);
void format_inlines_to(const Inlines& inlines, FormatContext& ctx, std::string& out);

// Whether an underscore delimiter next to this character still opens or
// closes: true for white space and punctuation (and for the text's edge).
bool underscore_neighbour(std::optional<char32_t> c) {
    if (!c) return true;
    if (*c < 0x80) return is_unicode_space(*c) || is_ascii_punct(static_cast<char>(*c));
    if (is_unicode_space(*c)) return true;
    switch (icu_uc::api().char_type(static_cast<UChar32>(*c))) {
        case U_CONNECTOR_PUNCTUATION: case U_DASH_PUNCTUATION: case U_START_PUNCTUATION: case U_END_PUNCTUATION:
        case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION: case U_OTHER_PUNCTUATION:
            return true;
        default:
            return false;
    }
}

std::optional<char32_t> last_char(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return utf8::decode_at(text, i).cp;
}

// The first character the element will write; nullopt at the list's end.
// Elements whose start is not known give a letter, which rules underscores
// out.
std::optional<char32_t> first_written_char(const Item* item) {
    constexpr char32_t kUnknown = 'a';
    if (item == nullptr) return std::nullopt;
    switch (item->kind) {
        case kIndex<Str>:
            return item->text().empty() ? kUnknown : utf8::decode_at(item->text(), 0).cp;
        case kIndex<Space>: case kIndex<SoftBreak>: case kIndex<LineBreak>: case kPlainStretch:
            return U' ';
        case kIndex<Code>: return U'`';
        case kIndex<Math>: return U'$';
        case kIndex<Link>: case kIndex<Note>: return U'[';
        case kIndex<Image>: return U'!';
        case kIndex<Strikeout>: return U'~';
        case kIndex<Emph>: case kIndex<Strong>: return U'*';
        case kIndex<RawInline>: {
            const std::string& raw = std::get<RawInline>(*item->src).text;
            return raw.empty() ? kUnknown : utf8::decode_at(raw, 0).cp;
        }
        default:
            return kUnknown;
    }
}

// `star` is "*" or "**". Emphasis that starts or ends with emphasis of its
// own would merge with it ("**x**" for emphasis in emphasis); underscores
// keep the two apart where they can open and close, that is where white
// space or punctuation stands outside them.
void append_emphasis(std::string& out, const Item& item, const Item* prev, const Item* next, std::string_view star,
                     FormatContext& ctx) {
    std::string written;
    format_slices(item.inner, ctx, written);
    // Spaces inside the delimiters would keep them from opening or closing
    // (texts can hold them where Space elements were moved out already).
    const std::size_t first = written.find_first_not_of(' ');
    if (first == std::string::npos) {
        out += written;
        return;
    }
    const std::size_t last = written.find_last_not_of(' ');
    const std::string_view inner = std::string_view(written).substr(first, last + 1 - first);
    out.append(first, ' ');
    const bool moved_before = first > 0;
    const bool moved_after = last + 1 < written.size();
    const bool open_space = !moved_before && ends_alnum(prev) && is_ascii_punct(inner.front());
    const bool close_space = !moved_after && starts_alnum(next) && is_ascii_punct(inner.back());
    std::string_view delim = star;
    if ((inner.front() == '*' || inner.back() == '*') && (open_space || underscore_neighbour(last_char(out))) &&
        (close_space || moved_after || underscore_neighbour(first_written_char(next))))
        delim = star.size() == 1 ? "_" : "__";
    if (open_space) out += ' ';
    out += delim;
    out += inner;
    out += delim;
    if (close_space) out += ' ';
    out.append(written.size() - 1 - last, ' ');
}

// Str text: the escapes of escape_markdown plus square brackets, which
// would otherwise open links, references or notes, and a "!" that would make
// a following link an image.
// The reader takes "\(" for the start of TeX math, so a "(" after a written
// backslash becomes a character reference. An "&" that would start a
// character reference (as in "-&copy;") is escaped wherever it stands.
void append_text_escaped(std::string& out, std::string_view text, bool before_link) {
    const std::size_t start = out.size();
    append_escaped_markdown(out, text, true);
    const std::string_view written = std::string_view(out).substr(start);
    // One pass over the written text (mostly a word) looks for both.
    const auto needs_rewrite = [](std::string_view w) {
        for (std::size_t i = 0; i < w.size(); ++i)
            if (w[i] == '&' || (w[i] == '\\' && i + 1 < w.size() && w[i + 1] == '(')) return true;
        return false;
    };
    if (needs_rewrite(written)) {
        // Rewritten in one pass: inserting into the text in place would cost
        // time quadratic in its length.
        const std::string escaped(written);
        out.resize(start);
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            const char c = escaped[i];
            if (c == '&') {
                std::size_t backslashes = 0;
                while (i > backslashes && escaped[i - 1 - backslashes] == '\\') ++backslashes;
                if (backslashes % 2 == 0 && is_entity_start(escaped, i)) out += '\\';
            } else if (c == '(' && i > 0 && escaped[i - 1] == '\\') {
                out += "&#40;";
                continue;
            }
            out += c;
        }
    }
    if (before_link && !text.empty() && text.back() == '!') out.insert(out.size() - 1, "\\");
}

void format_item(std::string& out, const Item& item, const Item* prev, const Item* next, bool alone,
                 FormatContext& ctx) {
    const Inline* src = item.src;
    switch (item.kind) {
        case kIndex<Str>: {
            std::string_view text = item.text();
            // "[^1](x)" would read back as a link in place of the note.
            if (prev != nullptr && prev->kind == kIndex<Note> && text.starts_with('(')) {
                out += "&#40;";
                text.remove_prefix(1);
            }
            append_text_escaped(out, text, next != nullptr && next->kind == kIndex<Link>);
            return;
        }
        case kIndex<Emph>:
            append_emphasis(out, item, prev, next, "*", ctx);
            return;
        case kIndex<Strong>:
            append_emphasis(out, item, prev, next, "**", ctx);
            return;
        case kIndex<Strikeout>: {
            std::string inner;
            format_slices(item.inner, ctx, inner);
            if (inner.empty()) return;
            out += "~~";
            out += inner;
            out += "~~";
            return;
        }
        case kIndex<Cite>:
            out += format_citations(*std::get<Cite>(*src).citations);
            return;
        case kIndex<Code>:
            append_code_span(out, item.text());
            return;
        case kIndex<Space>:
        case kIndex<SoftBreak>:
            out += ' ';
            return;
        case kPlainStretch: {
            // Sized once, then written in place.
            const Slice stretch = item.inner.front();
            std::size_t size = 0;
            for (const Inline& x : stretch) size += x.index() == kIndex<Space> ? 1 : std::get_if<Str>(&x)->text.size();
            const std::size_t at = out.size();
            out.resize(at + size);
            char* dst = out.data() + at;
            for (const Inline& x : stretch) {
                if (x.index() == kIndex<Space>) *dst++ = ' ';
                else dst = put_text(dst, std::get_if<Str>(&x)->text);
            }
            return;
        }
        case kIndex<LineBreak>:
            out += "  \n";
            return;
        case kIndex<Math>: {
            std::string_view tex = trim_unicode_space(item.text());
            while (!tex.empty() && tex.front() == '\n') tex.remove_prefix(1);
            while (!tex.empty() && tex.back() == '\n') tex.remove_suffix(1);
            if (tex.empty()) return;
            out += alone ? "$$\n" : "$$";
            out += tex;
            out += alone ? "\n$$" : "$$";
            return;
        }
        case kIndex<RawInline>:
            out += std::get<RawInline>(*src).text;
            return;
        case kIndex<Link>: {
            const auto& link = std::get<Link>(*src);
            const std::size_t start = out.size();
            out += '[';
            format_inlines_to(link.content, ctx, out);
            const std::string_view text = std::string_view(out).substr(start + 1);
            if ((text.empty() || text == link.target->url) && autolink_safe(link.target->url)) {
                out.resize(start);
                out += '<';
                out += link.target->url;
                out += '>';
                return;
            }
            out += "](";
            append_link_destination(out, link.target->url);
            out += ')';
            return;
        }
        case kIndex<Image>: {
            const auto& image = std::get<Image>(*src);
            out += "![";
            format_inlines_to(image.content, ctx, out);
            out += "](";
            append_link_destination(out, image.target->url);
            out += ')';
            return;
        }
        case kIndex<Note>: {
            const std::uint64_t number = ctx.next_footnote;
            if (ctx.next_footnote != UINT64_MAX) ++ctx.next_footnote;
            ctx.footnotes.push_back({number, &std::get<Note>(*src).content});
            out += "[^";
            out += std::to_string(number);
            out += ']';
            return;
        }
        default:
            return;
    }
}

// Writes each item of the reader with its neighbours in view; the three
// slots take turns holding them.
void write_items(ItemReader& reader, Item (&slots)[3], FormatContext& ctx, std::string& out) {
    Item* spare = &slots[2];
    Item* prev = nullptr;
    Item* cur = &slots[0];
    Item* next = &slots[1];
    if (!reader.next(*cur)) return;
    if (!reader.next(*next)) next = nullptr;
    const bool alone = next == nullptr;
    while (cur != nullptr) {
        format_item(out, *cur, prev, next, alone, ctx);
        Item* freed = prev != nullptr ? prev : spare;
        prev = cur;
        cur = next;
        next = cur != nullptr && reader.next(*freed) ? freed : nullptr;
    }
}

void format_slices(std::span<const Slice> slices, FormatContext& ctx, std::string& out) {
    if (std::all_of(slices.begin(), slices.end(), [](const Slice& s) { return s.empty(); })) return;
    DepthGuard guard(ctx);
    if (ctx.depth > kMaxFormatDepth) {
        std::string text;
        for (const Slice& s : slices)
            for (const Inline& x : s) text += deep_plain_text(x);
        append_escaped_markdown(out, text, true);
        return;
    }
    Item slots[3];
    ItemReader reader(slices);
    write_items(reader, slots, ctx, out);
}

void format_inlines_to(const Inlines& inlines, FormatContext& ctx, std::string& out) {
    const Slice whole[] = {inlines};
    format_slices(whole, ctx, out);
}

}  // namespace

std::string format_inline_stream(const InlineSource& source, FormatContext& ctx, bool& math,
                                 std::vector<Inlines>& kept, std::size_t reserve) {
    std::string out;
    out.reserve(reserve);
    DepthGuard guard(ctx);
    ChunkQueue chunks(source, ctx, kept);
    // As format_slices, the reader pulling slices as it goes.
    Item slots[3];
    ItemReader reader(chunks, slots);
    write_items(reader, slots, ctx, out);
    math = chunks.math_paragraph();
    return out;
}

std::string format_inlines(const Inlines& inlines, FormatContext& ctx) {
    std::string out;
    format_inlines_to(inlines, ctx, out);
    return out;
}

}  // namespace veltro
