// Paragraph children and runs to inlines; the inline clean-up.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#include "common/unicode_space.h"
#include "common/utf8.h"
#include "convert/reader/context.h"
#include "mather/mather.h"

namespace veltro::convert {

namespace {

bool ends_with_space(const Inlines& inlines) {
    return !inlines.empty() && std::holds_alternative<Space>(inlines.back());
}

void append_plain_text(const Inlines& inlines, std::string& out) {
    for (const auto& x : inlines) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Str> || std::is_same_v<T, Code>) {
                    out += v.text;
                } else if constexpr (std::is_same_v<T, Space>) {
                    out += ' ';
                } else if constexpr (std::is_same_v<T, SoftBreak> || std::is_same_v<T, LineBreak>) {
                    out += '\n';
                } else if constexpr (std::is_same_v<T, Emph> || std::is_same_v<T, Strong> ||
                                     std::is_same_v<T, Strikeout> || std::is_same_v<T, Link>) {
                    append_plain_text(v.content, out);
                }
            },
            x.variant());
    }
}

// The first byte from `i` on (before `n`) that is not printable ASCII, that
// is a control, a space or a byte beyond ASCII; `n` when there is none.
// Words are passed eight bytes at a time.
std::size_t printable_ascii_from(const char* p, std::size_t i, std::size_t n) {
    static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    for (std::uint64_t eight; n - i >= sizeof eight; i += sizeof eight) {
        std::memcpy(&eight, p + i, sizeof eight);
        // High bit of each byte below 0x21 (exact up to the first such
        // byte, which is the lowest one flagged) or at 0x80 and above.
        const std::uint64_t flagged = ((eight - kOnes * 0x21) & ~eight & kHigh) | (eight & kHigh);
        if (flagged != 0) return i + static_cast<std::size_t>(std::countr_zero(flagged)) / 8;
    }
    while (i < n && static_cast<unsigned char>(p[i]) > 0x20 && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    return i;
}

// The position and length of the first white-space character from `i` on
// (the text's size and 0 when there is none).
// The length of the character beyond ASCII at `i`, and whether it is
// white space; kept out of line so the ASCII path stays short.
[[gnu::noinline]] std::pair<std::size_t, bool> non_ascii_at(std::string_view text, std::size_t i) {
    const auto d = utf8::decode_at(text, i);
    return {d.len, is_unicode_space(d.cp)};
}

inline std::pair<std::size_t, std::size_t> white_space_from(std::string_view text, std::size_t i) {
    // Where white space may start: an ASCII white-space byte or any byte
    // beyond ASCII.
    static constexpr auto kMayBeSpace = [] {
        std::array<bool, 256> t{};
        for (unsigned c = 0x09; c <= 0x0D; ++c) t[c] = true;
        t[' '] = true;
        for (unsigned c = 0x80; c < 0x100; ++c) t[c] = true;
        return t;
    }();
    const char* const p = text.data();
    const std::size_t n = text.size();
    for (;;) {
        i = printable_ascii_from(p, i, n);
        if (i >= n) return {n, 0};
        const auto b = static_cast<unsigned char>(p[i]);
        if (b < 0x80) {
            if (kMayBeSpace[b]) return {i, 1};
            ++i;
            continue;
        }
        const auto [len, space] = non_ascii_at(text, i);
        if (space) return {i, len};
        i += len;
    }
}

// A Str of a text, its string made in place in the list (a string built
// first would be moved in, a copy for a short one).
#if defined(__cpp_aggregate_paren_init)
struct TextOf {
    std::string_view text;
    operator std::string() const { return std::string(text); }
};

void append_str(std::string_view text, Inlines& out) { out.emplace_back(std::in_place_type<Str>, TextOf{text}); }
#else
// Compilers without parenthesised aggregate initialisation fill it in place.
void append_str(std::string_view text, Inlines& out) {
    std::get<Str>(out.emplace_back(std::in_place_type<Str>).variant()).text.assign(text);
}
#endif

// Texts longer than this have their words counted first.
constexpr std::size_t kReserveAbove = 4096;

// The runs of white space in `text`.
std::size_t white_space_runs(std::string_view text) {
    std::size_t runs = 0;
    std::size_t after = std::string_view::npos;  // just past the last white space
    for (auto [i, space] = white_space_from(text, 0); space != 0; std::tie(i, space) = white_space_from(text, i)) {
        if (i != after) ++runs;
        i += space;
        after = i;
    }
    return runs;
}

// Appends a Str of `text` split at white space into words and single
// spaces: one Space for each run of white space, also across the join with
// what `out` ends in; an empty text gives a Space. A text without white
// space is taken from `whole` when given.
// The same with the first white-space character of `text` known: at `i`,
// `space` bytes long (`i` is the text's size when there is none).
void append_split_at(std::string_view text, std::size_t i, std::size_t space, std::string* whole, Inlines& out) {
    if (!text.empty() && i == text.size()) {
        if (whole != nullptr)
            out.emplace_back(Str{std::move(*whole)});
        else
            append_str(text, out);
        return;
    }
    // A long text gives many words: room for them is made at once, so the
    // list does not grow by doubling to far more than it needs.
    if (text.size() - i > kReserveAbove) out.reserve(out.size() + 2 * white_space_runs(text.substr(i)) + 2);
    // Pieces between white-space characters, empty ones included.
    std::size_t start = 0;
    bool first = true;
    const auto piece = [&](std::string_view word) {
        if (word.empty()) {
            if (out.empty() || !std::holds_alternative<Space>(out.back())) out.emplace_back(Space{});
        } else {
            if (!first && !out.empty() && std::holds_alternative<Str>(out.back())) out.emplace_back(Space{});
            append_str(word, out);
        }
        first = false;
    };
    while (space != 0) {
        piece(text.substr(start, i - start));
        start = i + space;
        std::tie(i, space) = white_space_from(text, start);
    }
    piece(text.substr(start));
}

// The position and length of the first white-space character of `text`
// (its size and 0 when there is none).
std::pair<std::size_t, std::size_t> first_white_space(std::string_view text) { return white_space_from(text, 0); }

void append_split(std::string_view text, std::string* whole, Inlines& out) {
    const auto [i, space] = first_white_space(text);
    append_split_at(text, i, space, whole, out);
}

void append_normalized(Inline&& x, Inlines& out) {
    if (auto* str = std::get_if<Str>(&x.variant())) {
        append_split(str->text, &str->text, out);
    } else {
        out.push_back(std::move(x));
    }
}


// Appends to a paragraph's inlines, cleaning up on the way when the
// paragraph asks for it.
void add_inline(Inline&& x, Inlines& out, const ReaderContext& ctx) {
    if (ctx.normalize_runs) {
        append_normalized(std::move(x), out);
    } else {
        out.push_back(std::move(x));
    }
}

// A formula as TeX inline math; nothing when formulas are not converted.
void append_formula(const docx::Math& formula, ReaderContext& ctx, Inlines& out) {
    if (!ctx.convert_math) return;
    add_inline(Math{MathType::InlineMath,
                    math::omml_to_tex("<m:oMathPara><m:oMath>" + formula.omml + "</m:oMath></m:oMathPara>")},
               out, ctx);
}

}  // namespace

InlineBuffer::InlineBuffer(ReaderContext& ctx) : inlines([&]() -> Inlines& {
    if (ctx.buffers_used == ctx.buffers.size()) ctx.buffers.push_back(std::make_unique<Inlines>());
    return *ctx.buffers[ctx.buffers_used++];
}()), ctx_(ctx) {}

InlineBuffer::~InlineBuffer() {
    inlines.clear();
    --ctx_.buffers_used;
}

Inlines take_exact(Inlines& from) {
    // A long list is not copied when it was reserved well: the copy would
    // hold it twice at once.
    if (from.capacity() - from.size() <= from.size() / 8) {
        Inlines whole = std::move(from);
        from = Inlines();
        return whole;
    }
    Inlines out(std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
    return out;
}

Inlines normalize_inlines(Inlines inlines, Inlines& scratch) {
    scratch.clear();
    for (auto& x : inlines) append_normalized(std::move(x), scratch);
    // Exactly sized: the tree keeps these vectors.
    return take_exact(scratch);
}

Inlines normalize_inlines(Inlines inlines) {
    Inlines scratch;
    return normalize_inlines(std::move(inlines), scratch);
}

std::string inline_plain_text(const Inlines& inlines) {
    std::string out;
    append_plain_text(inlines, out);
    return out;
}

namespace {

// A run's character style, when it names one that is known.
const StyleInfo* run_style_info(const docx::Run& run, const ReaderContext& ctx) {
    return run.property->style ? find_style(ctx, *run.property->style) : nullptr;
}

// Character styles whose runs become one element of their own kind.
bool is_element_style(std::string_view name) {
    return name == "verbatim char" || name == "inline math" || name == "display math" || name == "raw html char" ||
           name == "missing citation";
}

struct RunMarks {
    bool strong = false;
    bool emph = false;
    bool strike = false;
    bool any() const { return strong || emph || strike; }
};

// The emphasis a run's own properties and character style give, against
// those of its paragraph style.
RunMarks run_marks(const docx::Run& run, const docx::Style* run_style, const docx::Style* paragraph_style) {
    const auto effective = [&](const std::optional<bool>& own, auto field) -> std::optional<bool> {
        if (own) return own;
        if (run_style != nullptr) return run_style->run_property.*field;
        return std::nullopt;
    };
    const std::optional<bool> bold = effective(run.property->bold, &docx::RunProperty::bold);
    const std::optional<bool> italic = effective(run.property->italic, &docx::RunProperty::italic);
    const bool style_bold = paragraph_style != nullptr && paragraph_style->run_property.bold.value_or(false);
    const bool style_italic = paragraph_style != nullptr && paragraph_style->run_property.italic.value_or(false);
    RunMarks marks;
    marks.strike = effective(run.property->strike, &docx::RunProperty::strike).value_or(false);
    marks.strong = bold && *bold != style_bold;
    marks.emph = !marks.strong && italic && *italic != style_italic;
    return marks;
}

}  // namespace

bool is_plain_styled_run(const docx::Run& run, const ReaderContext& ctx, const docx::Style* paragraph_style) {
    const StyleInfo* info = run_style_info(run, ctx);
    if (info != nullptr && is_element_style(info->lower_name)) return false;
    return ctx.verbatim_runs || !run_marks(run, info != nullptr ? info->style : nullptr, paragraph_style).any();
}

void append_plain_run_child(const docx::RunChild& child, ReaderContext& ctx, Inlines& out) {
    const auto* text = std::get_if<docx::Text>(&child.variant());
    if (text != nullptr && ctx.normalize_runs) {
        append_split(text->text, nullptr, out);
    } else if (auto x = read_docx_run_content(child, ctx)) {
        add_inline(std::move(*x), out, ctx);
    }
}

std::size_t append_text_words(std::string_view text, std::size_t from, std::size_t about, Inlines& out) {
    const std::string_view rest = text.substr(from);
    // The text is scanned once: its first white space is passed on.
    const auto [first, first_length] = first_white_space(rest);
    std::size_t end = rest.size();
    if (first >= about && first < rest.size()) {
        end = first + first_length;
    } else if (first < about && rest.size() > about) {
        std::size_t i = about;
        while (i > first && (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80) --i;
        if (const auto [at, space] = white_space_from(rest, i); space != 0) end = at + space;
    }
    append_split_at(rest.substr(0, end), first, first_length, nullptr, out);
    return from + end;
}

void append_run(const docx::Run& run, ReaderContext& ctx, const docx::Style* paragraph_style, Inlines& out) {
    if (run.property->vanish) return;
    const auto read_content = [&] {
        Inlines content;
        content.reserve(run.children.size());
        for (const auto& child : run.children) {
            if (auto x = read_docx_run_content(child, ctx)) content.push_back(std::move(*x));
        }
        return content;
    };

    const StyleInfo* info = run_style_info(run, ctx);
    if (info != nullptr && is_element_style(info->lower_name)) {
        const std::string& name = info->lower_name;
        if (name == "verbatim char") {
            add_inline(Code{{}, inline_plain_text(read_content())}, out, ctx);
        } else if (name == "inline math" || name == "display math") {
            std::string tex = inline_plain_text(read_content());
            // A run of the math styles right after another continues its
            // formula (Word splits runs freely); formulas of their own
            // (OMML) stay apart.
            if (ctx.normalize_runs && ctx.styled_math_list == &out && ctx.styled_math_size == out.size() &&
                !out.empty()) {
                if (auto* last = std::get_if<Math>(&out.back().variant())) {
                    last->text += tex;
                    return;
                }
            }
            add_inline(Math{name == "inline math" ? MathType::InlineMath : MathType::DisplayMath, std::move(tex)},
                       out, ctx);
            ctx.styled_math_list = &out;
            ctx.styled_math_size = out.size();
        } else if (name == "raw html char") {
            add_inline(RawInline{"html", inline_plain_text(read_content())}, out, ctx);
        } else {
            add_inline(Str{inline_plain_text(read_content())}, out, ctx);
        }
        return;
    }

    const RunMarks marks = run_marks(run, info != nullptr ? info->style : nullptr, paragraph_style);
    if (ctx.verbatim_runs || !marks.any()) {
        for (const auto& child : run.children) append_plain_run_child(child, ctx, out);
        return;
    }
    Inlines inner = normalize_inlines(read_content(), ctx.scratch);
    if (marks.strike && (marks.strong || marks.emph)) inner = Inlines{Strikeout{std::move(inner)}};
    if (marks.strong) {
        add_inline(Strong{std::move(inner)}, out, ctx);
    } else if (marks.emph) {
        add_inline(Emph{std::move(inner)}, out, ctx);
    } else {
        add_inline(Strikeout{std::move(inner)}, out, ctx);
    }
}

Inlines read_docx_run(const docx::Run& run, ReaderContext& ctx, const docx::Style* paragraph_style) {
    Inlines out;
    append_run(run, ctx, paragraph_style, out);
    return out;
}

bool append_paragraph_child(const docx::ParagraphChild& child, ReaderContext& ctx, const docx::Style* paragraph_style,
                            Inlines& out) {
    return std::visit(
        [&](const auto& c) -> bool {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, docx::Run>) {
                append_run(c, ctx, paragraph_style, out);
            } else if constexpr (std::is_same_v<T, docx::Insert>) {
                // Tracked insertions are part of the text.
                for (const auto& run : c.runs) append_run(run, ctx, paragraph_style, out);
            } else if constexpr (std::is_same_v<T, docx::Hyperlink>) {
                Inlines runs;
                for (const auto& linked : c.children) {
                    if (const auto* run = std::get_if<docx::Run>(&linked)) {
                        append_run(*run, ctx, paragraph_style, runs);
                    } else {
                        append_formula(std::get<docx::Math>(linked), ctx, runs);
                    }
                }
                // Already cleaned up when the paragraph does so as it goes.
                Inlines content = ctx.normalize_runs ? take_exact(runs) : normalize_inlines(std::move(runs), ctx.scratch);
                std::string url = c.address->target.value_or("");
                if (c.address->anchor) url += "#" + *c.address->anchor;
                const bool leading = !content.empty() && std::holds_alternative<Space>(content.front());
                if (leading) content.erase(content.begin());
                const bool trailing = ends_with_space(content);
                if (trailing) content.pop_back();
                if (leading) add_inline(Space{}, out, ctx);
                add_inline(Link{{}, std::move(content), LinkTarget{std::move(url), ""}}, out, ctx);
                ++ctx.links_made;
                if (trailing) add_inline(Space{}, out, ctx);
            } else if constexpr (std::is_same_v<T, docx::Math>) {
                append_formula(c, ctx, out);
            } else if constexpr (std::is_same_v<T, docx::StructuredDocumentTag>) {
                if (c.property->checkbox) {
                    add_inline(Str{std::string(c.property->checkbox->checked ? kChecked : kUnchecked)}, out, ctx);
                } else {
                    for (const auto& run : c.runs) append_run(run, ctx, paragraph_style, out);
                }
            } else {
                return false;
            }
            return true;
        },
        child.variant());
}

}  // namespace veltro::convert
