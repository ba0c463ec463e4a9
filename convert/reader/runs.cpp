// Paragraph children and runs to inlines; the inline clean-up.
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

// Str split at white space into words and single spaces.
void append_split(std::string_view text, Inlines& out) {
    Inlines local;
    for (const std::string_view piece : split_white_space(text)) {
        if (piece.empty()) {
            if (!ends_with_space(local)) local.emplace_back(Space{});
        } else {
            if (!local.empty() && std::holds_alternative<Str>(local.back())) local.emplace_back(Space{});
            local.emplace_back(Str{std::string(piece)});
        }
    }
    auto begin = local.begin();
    if (ends_with_space(out) && !local.empty() && std::holds_alternative<Space>(local.front())) ++begin;
    out.insert(out.end(), std::make_move_iterator(begin), std::make_move_iterator(local.end()));
}

constexpr std::string_view kChecked = "\u2612";
constexpr std::string_view kUnchecked = "\u2610";

}  // namespace

Inlines normalize_inlines(const Inlines& inlines) {
    Inlines out;
    out.reserve(inlines.size() * 2);
    for (const auto& x : inlines) {
        if (const auto* math = std::get_if<Math>(&x.variant())) {
            if (!out.empty()) {
                if (auto* last = std::get_if<Math>(&out.back().variant())) {
                    last->text += math->text;
                    continue;
                }
            }
            out.push_back(x);
        } else if (const auto* str = std::get_if<Str>(&x.variant())) {
            append_split(str->text, out);
        } else {
            out.push_back(x);
        }
    }
    return out;
}

std::string inline_plain_text(const Inlines& inlines) {
    std::string out;
    append_plain_text(inlines, out);
    return out;
}

Inlines read_docx_run(const docx::Run& run, ReaderContext& ctx, const docx::Style* paragraph_style) {
    if (run.property.vanish) return {};
    Inlines content;
    content.reserve(run.children.size());
    for (const auto& child : run.children) {
        if (auto x = read_docx_run_content(child, ctx)) content.push_back(std::move(*x));
    }

    const docx::Style* run_style = nullptr;
    if (run.property.style) {
        if (const StyleInfo* info = find_style(ctx, *run.property.style)) {
            const std::string& name = info->lower_name;
            if (name == "verbatim char") return {Code{{}, inline_plain_text(content)}};
            if (name == "inline math") return {Math{MathType::InlineMath, inline_plain_text(content)}};
            if (name == "display math") return {Math{MathType::DisplayMath, inline_plain_text(content)}};
            if (name == "raw html char") return {RawInline{"html", inline_plain_text(content)}};
            if (name == "missing citation") return {Str{inline_plain_text(content)}};
            run_style = info->style;
        }
    }

    const auto effective = [&](const std::optional<bool>& own, auto field) -> std::optional<bool> {
        if (own) return own;
        if (run_style != nullptr) return run_style->run_property.*field;
        return std::nullopt;
    };
    const std::optional<bool> bold = effective(run.property.bold, &docx::RunProperty::bold);
    const std::optional<bool> italic = effective(run.property.italic, &docx::RunProperty::italic);
    const bool strike = effective(run.property.strike, &docx::RunProperty::strike).value_or(false);
    const bool style_bold = paragraph_style != nullptr && paragraph_style->run_property.bold.value_or(false);
    const bool style_italic = paragraph_style != nullptr && paragraph_style->run_property.italic.value_or(false);

    const auto wrapped = [&](auto outer) -> Inlines {
        Inlines inner = normalize_inlines(content);
        if (strike) inner = Inlines{Strikeout{std::move(inner)}};
        return {decltype(outer){std::move(inner)}};
    };
    if (bold && *bold != style_bold) return wrapped(Strong{});
    if (italic && *italic != style_italic) return wrapped(Emph{});
    if (strike) return {Strikeout{normalize_inlines(content)}};
    return content;
}

std::optional<Inlines> read_docx_paragraph_children(const docx::ParagraphChild& child, ReaderContext& ctx,
                                                    const docx::Style* paragraph_style) {
    return std::visit(
        [&](const auto& c) -> std::optional<Inlines> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, docx::Run>) {
                return read_docx_run(c, ctx, paragraph_style);
            } else if constexpr (std::is_same_v<T, docx::Insert>) {
                // Tracked insertions are part of the text.
                Inlines out;
                for (const auto& run : c.runs) {
                    Inlines part = read_docx_run(run, ctx, paragraph_style);
                    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
                }
                return out;
            } else if constexpr (std::is_same_v<T, docx::Hyperlink>) {
                Inlines runs;
                for (const auto& run : c.runs) {
                    Inlines part = read_docx_run(run, ctx, paragraph_style);
                    runs.insert(runs.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
                }
                Inlines content = normalize_inlines(runs);
                std::string url = c.target.value_or("");
                if (c.anchor) url += "#" + *c.anchor;
                const bool leading = !content.empty() && std::holds_alternative<Space>(content.front());
                if (leading) content.erase(content.begin());
                const bool trailing = ends_with_space(content);
                if (trailing) content.pop_back();
                Inlines out;
                if (leading) out.emplace_back(Space{});
                out.emplace_back(Link{{}, std::move(content), {std::move(url), ""}});
                if (trailing) out.emplace_back(Space{});
                return out;
            } else if constexpr (std::is_same_v<T, docx::Math>) {
                if (!ctx.convert_math) return Inlines{};
                const std::string tex =
                    math::omml_to_tex("<m:oMathPara><m:oMath>" + c.omml + "</m:oMath></m:oMathPara>");
                return Inlines{Math{MathType::InlineMath, tex}};
            } else if constexpr (std::is_same_v<T, docx::StructuredDocumentTag>) {
                if (c.checkbox) return Inlines{Str{std::string(c.checkbox->checked ? kChecked : kUnchecked)}};
                Inlines out;
                for (const auto& run : c.runs) {
                    Inlines part = read_docx_run(run, ctx, paragraph_style);
                    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
                }
                return out;
            } else {
                return std::nullopt;
            }
        },
        child.variant());
}

}  // namespace veltro::convert
