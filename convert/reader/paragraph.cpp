// One paragraph to one reader item: kind from the style name, headings with
// bookmarks, list detection.
#include <algorithm>
#include <cstdint>

#include "common/unicode_space.h"
#include "common/utf8.h"
#include "convert/reader/context.h"

namespace veltro::convert {

namespace {


// A check-box character at the start of the text, followed by its end or
// by white space.
bool starts_with_check_box(std::string_view text) {
    for (const std::string_view box : {kChecked, kUnchecked}) {
        if (text.substr(0, box.size()) != box) continue;
        if (text.size() == box.size()) return true;
        return is_unicode_space(utf8::decode_at(text, box.size()).cp);
    }
    return false;
}

bool is_check_box_paragraph(const docx::Paragraph& paragraph) {
    if (paragraph.children.empty()) return false;
    const auto& first = paragraph.children.front().variant();
    if (const auto* tag = std::get_if<docx::StructuredDocumentTag>(&first)) return tag->property->checkbox.has_value();
    const auto* run = std::get_if<docx::Run>(&first);
    if (run == nullptr) return false;
    for (const auto& content : run->children) {
        if (const auto* text = std::get_if<docx::Text>(&content.variant())) return starts_with_check_box(text->text);
    }
    return false;
}

int heading_level(std::string_view name) {
    constexpr std::string_view kPrefix = "heading ";
    if (name.size() != kPrefix.size() + 1 || name.substr(0, kPrefix.size()) != kPrefix) return 0;
    const char digit = name.back();
    return digit >= '1' && digit <= '6' ? digit - '0' : 0;
}

const docx::BookmarkStart* first_bookmark(const docx::Paragraph& paragraph) {
    for (const auto& child : paragraph.children) {
        if (const auto* b = std::get_if<docx::BookmarkStart>(&child.variant())) return b;
    }
    return nullptr;
}

std::int32_t effective_left_indent(const docx::Paragraph& paragraph, const StyleInfo* style) {
    if (paragraph.property.indent) return paragraph.property.indent->start.value_or(0);
    if (style != nullptr && style->style->paragraph_property.indent) {
        return style->style->paragraph_property.indent->start.value_or(0);
    }
    return 0;
}

// The list item or continuation a default paragraph makes, if any.
std::optional<ReaderItem> list_item(const docx::Paragraph& paragraph, const StyleInfo* style, Block& para,
                                    const ReaderContext& ctx) {
    std::optional<docx::NumberingProperty> numbering = paragraph.property.numbering_property;
    if (!numbering && style != nullptr) {
        const auto& own = style->style->paragraph_property.numbering_property;
        if (own && own->id) numbering = own;
    }
    if (!numbering || !numbering->id) return std::nullopt;
    const auto instance = ctx.numbering_by_id.find(*numbering->id);
    if (instance == ctx.numbering_by_id.end()) return ListContinuation{std::move(para)};
    const auto abstract = ctx.abstract_by_id.find(instance->second->abstract_num_id);
    if (abstract == ctx.abstract_by_id.end()) return std::nullopt;
    const std::size_t level = numbering->level.value_or(0);
    const docx::Level* found = nullptr;
    for (const auto& l : abstract->second->levels) {
        if (l.level == level) {
            found = &l;
            break;
        }
    }
    if (found == nullptr) return std::nullopt;
    bool ordered = false;
    if (!trim_unicode_space(found->text).empty()) {
        ordered = found->format != "bullet";
    } else if (!is_check_box_paragraph(paragraph)) {
        return ListContinuation{std::move(para)};
    }
    // The list's first number: the instance's start override for the level,
    // else the level's own start.
    std::size_t start = found->start;
    for (const auto& o : instance->second->level_overrides) {
        if (o.level == level && o.override_start) {
            start = *o.override_start;
            break;
        }
    }
    const auto first = static_cast<std::int64_t>(std::min<std::size_t>(start, INT64_MAX));
    return ListEntry{std::move(para), *numbering->id, level, first, ordered};
}

}  // namespace

ReaderItem read_docx_paragraph(const docx::Paragraph& paragraph, ReaderContext& ctx) {
    const StyleInfo* style = paragraph_style_info(paragraph, ctx);
    const docx::Style* paragraph_style = style != nullptr ? style->style : nullptr;

    const std::string* name = style != nullptr ? &style->lower_name : nullptr;
    const bool verbatim = name != nullptr && (*name == "metadata" || *name == "raw html" ||
                                              *name == "source code language" || *name == "source code");
    // Notes are read inside their reference's paragraph.
    const bool outer_verbatim = ctx.verbatim_runs;
    const bool outer_normalize = ctx.normalize_runs;
    ctx.verbatim_runs = verbatim;
    ctx.normalize_runs = !verbatim;
    InlineBuffer buffer(ctx);
    Inlines& raw = buffer.inlines;
    ctx.styled_math_list = nullptr;
    // Most children give one inline; a paragraph of many runs gets room for
    // them at once.
    raw.reserve(paragraph.children.size());
    for (const auto& child : paragraph.children) append_paragraph_child(child, ctx, paragraph_style, raw);
    ctx.verbatim_runs = outer_verbatim;
    ctx.normalize_runs = outer_normalize;

    if (style != nullptr) {
        const std::string& name = style->lower_name;
        if (name == "metadata") return PlainBlock{RawBlock{"yaml", inline_plain_text(raw)}};
        if (name == "raw html") return PlainBlock{RawBlock{"html", inline_plain_text(raw)}};
        if (name == "source code language") {
            Attributes attr;
            const std::string text = inline_plain_text(raw);
            for (const std::string_view piece : split_white_space(text)) attr.classes.emplace_back(piece);
            return PlainBlock{CodeBlock{std::move(attr), ""}};
        }
        if (name == "source code") return PlainBlock{CodeBlock{{}, inline_plain_text(raw)}};
        if (name == "block text" || name == "quote") {
            return PlainBlock{BlockQuote{{Para{take_exact(raw)}}}};
        }
        if (const int level = heading_level(name)) {
            Inlines inlines = take_exact(raw);
            if (const docx::BookmarkStart* bookmark = first_bookmark(paragraph)) {
                ctx.bookmark_targets[*bookmark->name] = heading_identifier(inline_plain_text(inlines), ctx.heading_ids);
            }
            return PlainBlock{Header{level, {}, std::move(inlines)}};
        }
    }

    Block para = Para{take_exact(raw)};
    if (auto item = list_item(paragraph, style, para, ctx)) return std::move(*item);
    if (effective_left_indent(paragraph, style) > 0) return ListContinuation{std::move(para)};
    return PlainBlock{std::move(para)};
}

}  // namespace veltro::convert
