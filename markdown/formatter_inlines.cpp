// Inline lists to Markdown text.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <unicode/uchar.h>

#include "common/ascii.h"
#include "common/utf8.h"
#include "markdown/escape.h"
#include "markdown/formatter_state.h"

namespace veltro {
namespace {

using InlineRefs = std::vector<const Inline*>;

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

// One element of the normalised list: an original element, or a run of
// merged texts, emphasis, code or math.
struct Item {
    std::size_t kind = 0;          // variant index
    const Inline* src = nullptr;   // the (first) original element; null for texts
    // Str, Code and Math: the text, borrowed from the tree until a merge
    // makes an owned copy.
    std::string_view borrowed;
    std::string owned;
    bool is_owned = false;
    InlineRefs inner;              // Emph, Strong, Strikeout: the merged content

    std::string_view text() const { return is_owned ? std::string_view(owned) : borrowed; }
    void append(std::string_view more) {
        if (!is_owned) {
            owned.reserve(borrowed.size() + more.size());
            owned.assign(borrowed);
            is_owned = true;
        }
        owned.append(more);
    }
};

// Quotation marks that replace `Quoted`.
constexpr std::string_view kOpenQuote[] = {"\xE2\x80\x98", "\xE2\x80\x9C"};   // ‘ “
constexpr std::string_view kCloseQuote[] = {"\xE2\x80\x99", "\xE2\x80\x9D"};  // ’ ”

std::string_view quote_mark(QuoteType t, bool open) {
    const int i = t == QuoteType::DoubleQuote ? 1 : 0;
    return open ? kOpenQuote[i] : kCloseQuote[i];
}

void append_text(std::vector<Item>& items, std::string_view text) {
    if (items.empty() || items.back().kind != kIndex<Str>) {
        Item item;
        item.kind = kIndex<Str>;
        item.borrowed = text;
        items.push_back(std::move(item));
        return;
    }
    items.back().append(text);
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

void add_element(std::vector<Item>& items, const Inline& x) {
    const std::size_t k = x.index();
    if (const auto* s = std::get_if<Str>(&x)) {
        // An empty text writes nothing; as an element of its own it would
        // keep a lone formula from being written as display math.
        if (!s->text.empty()) append_text(items, s->text);
        return;
    }
    if (!items.empty() && items.back().kind == k) {
        Item& last = items.back();
        if (is_emphasis(k)) {
            for (const Inline& y : emphasis_content(x)) last.inner.push_back(&y);
            return;
        }
        if (const auto* c = std::get_if<Code>(&x)) {
            last.append(c->text);
            return;
        }
        if (const auto* m = std::get_if<Math>(&x)) {
            // "\\alpha" and "x" joined would be the unknown command "\\alphax".
            if (ends_in_control_word(last.text()) && !m->text.empty() && ascii::is_letter(m->text.front()))
                last.append(" ");
            last.append(m->text);
            return;
        }
    }
    Item item;
    item.kind = k;
    item.src = &x;
    if (is_emphasis(k)) {
        const Inlines& content = emphasis_content(x);
        item.inner.reserve(content.size());
        for (const Inline& y : content) item.inner.push_back(&y);
    } else if (const auto* c = std::get_if<Code>(&x)) {
        item.borrowed = c->text;
    } else if (const auto* m = std::get_if<Math>(&x)) {
        item.borrowed = m->text;
    }
    items.push_back(std::move(item));
}

// Splices spans (and quotes, between quotation marks) into the list and
// merges neighbours of the same kind. Walks nested spans without recursion.
std::vector<Item> merge_items(const InlineRefs& refs) {
    std::vector<Item> items;
    items.reserve(refs.size());
    struct Frame {
        const Inline* cur;
        const Inline* end;
        std::string_view close;
    };
    std::vector<Frame> stack;
    auto visit = [&](const Inline& x) {
        if (const Inlines* content = spliced_content(x)) {
            std::string_view close;
            if (const auto* q = std::get_if<Quoted>(&x)) {
                append_text(items, quote_mark(q->type, true));
                close = quote_mark(q->type, false);
            }
            stack.push_back({content->data(), content->data() + content->size(), close});
            return;
        }
        add_element(items, x);
    };
    for (const Inline* x : refs) {
        visit(*x);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.cur == top.end) {
                const std::string_view close = top.close;
                stack.pop_back();
                if (!close.empty()) append_text(items, close);
                continue;
            }
            const Inline& y = *top.cur++;
            visit(y);
        }
    }
    return items;
}

// Moves the Space elements at the edges of emphasis out of it, drops line
// breaks at the end and repeated line breaks.
void normalise(std::vector<Item>& items) {
    const auto is_space = [](const Inline* x) { return std::holds_alternative<Space>(*x); };
    bool edge_spaces = false;
    for (const Item& item : items)
        if (is_emphasis(item.kind) && !item.inner.empty() && (is_space(item.inner.front()) || is_space(item.inner.back())))
            edge_spaces = true;
    if (edge_spaces) {
        std::vector<Item> out;
        out.reserve(items.size() + 4);
        Item space;
        space.kind = kIndex<Space>;
        for (Item& item : items) {
            if (!is_emphasis(item.kind)) {
                out.push_back(std::move(item));
                continue;
            }
            std::size_t lead = 0;
            while (lead < item.inner.size() && is_space(item.inner[lead])) ++lead;
            std::size_t trail = 0;
            while (trail < item.inner.size() - lead && is_space(item.inner[item.inner.size() - 1 - trail])) ++trail;
            for (std::size_t i = 0; i < lead; ++i) out.push_back(space);
            item.inner.erase(item.inner.end() - static_cast<std::ptrdiff_t>(trail), item.inner.end());
            item.inner.erase(item.inner.begin(), item.inner.begin() + static_cast<std::ptrdiff_t>(lead));
            out.push_back(std::move(item));
            for (std::size_t i = 0; i < trail; ++i) out.push_back(space);
        }
        items = std::move(out);
    }
    while (!items.empty() && items.back().kind == kIndex<LineBreak>) items.pop_back();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == kIndex<LineBreak> && kept > 0 && items[kept - 1].kind == kIndex<LineBreak>) continue;
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.resize(kept);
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
    while (i < text.size() && i - start < 32 &&
           ((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'z') ||
            (text[i] >= 'A' && text[i] <= 'Z')))
        ++i;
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

void format_refs(const InlineRefs& refs, FormatContext& ctx, std::string& out);

// Whether an underscore delimiter next to this character still opens or
// closes: true for white space and punctuation (and for the text's edge).
bool underscore_neighbour(std::optional<char32_t> c) {
    if (!c) return true;
    if (*c < 0x80) return is_unicode_space(*c) || is_ascii_punct(static_cast<char>(*c));
    if (is_unicode_space(*c)) return true;
    switch (u_charType(static_cast<UChar32>(*c))) {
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
        case kIndex<Space>: case kIndex<SoftBreak>: case kIndex<LineBreak>:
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
    format_refs(item.inner, ctx, written);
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
    for (std::size_t i = out.find('&', start); i != std::string::npos; i = out.find('&', i + 1)) {
        std::size_t backslashes = 0;
        while (i - backslashes > start && out[i - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0 && is_entity_start(out, i)) out.insert(i++, 1, '\\');
    }
    for (std::size_t i = out.find("\\(", start); i != std::string::npos; i = out.find("\\(", i + 1))
        out.replace(i + 1, 1, "&#40;");
    if (before_link && !text.empty() && text.back() == '!') out.insert(out.size() - 1, "\\");
}

InlineRefs refs_of(const Inlines& inlines) {
    InlineRefs refs;
    refs.reserve(inlines.size());
    for (const Inline& x : inlines) refs.push_back(&x);
    return refs;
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
            format_refs(item.inner, ctx, inner);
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
            format_refs(refs_of(link.content), ctx, out);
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
            format_refs(refs_of(image.content), ctx, out);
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

void format_refs(const InlineRefs& refs, FormatContext& ctx, std::string& out) {
    if (refs.empty()) return;
    DepthGuard guard(ctx);
    if (ctx.depth > kMaxFormatDepth) {
        std::string text;
        for (const Inline* x : refs) text += deep_plain_text(*x);
        append_escaped_markdown(out, text, true);
        return;
    }
    std::vector<Item> items = merge_items(refs);
    normalise(items);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item* prev = i > 0 ? &items[i - 1] : nullptr;
        const Item* next = i + 1 < items.size() ? &items[i + 1] : nullptr;
        format_item(out, items[i], prev, next, items.size() == 1, ctx);
    }
}

}  // namespace

std::string format_inlines(const Inlines& inlines, FormatContext& ctx) {
    std::string out;
    format_refs(refs_of(inlines), ctx, out);
    return out;
}

}  // namespace veltro
