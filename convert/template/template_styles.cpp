/*
 * Prepares a template's style list for writing and finds the ids to write with. One step appends
 * the writer's styles whose ids are absent, the other maps display names to ids. Adding must come
 * before resolving, or a name found only among the added styles resolves to "Normal".
 */
#include <map>
#include <string>

#include "common/unicode_case.h"
#include "convert/template/template.h"

namespace veltro::convert {
namespace {

struct AddedStyle {
    const char* id;
    docx::StyleType type;
    const char* name;
    const char* font;  // ASCII and high ANSI; null for none
    const char* color;
    const char* next;
};

// A null font or color leaves what new_style set.
constexpr AddedStyle kWriterStyles[] = {
    {"SourceCodeLanguage", docx::StyleType::Paragraph, "Source Code Language", "Consolas", "D99594", "Normal"},
    {"ListParagraph", docx::StyleType::Paragraph, "List Paragraph", nullptr, nullptr, "ListParagraph"},
    {"RawHTML", docx::StyleType::Paragraph, "Raw HTML", "Consolas", "00A000", "Normal"},
    {"RawHTMLChar", docx::StyleType::Character, "Raw HTML Char", "Consolas", "00A000", "Normal"},
    {"MissingCitation", docx::StyleType::Character, "Missing Citation", nullptr, "FF0000", "Normal"},
};

}  // namespace

// Presence is judged by id alone, whatever the style's name. If a template has "Raw HTML" under
// another id, a second style of that name is appended, and being later in the list it wins in
// resolve_template_styles.
void ensure_writer_styles(std::vector<docx::Style>& styles) {
    for (const AddedStyle& added : kWriterStyles) {
        bool present = false;
        for (const docx::Style& style : styles) {
            if (style.style_id == added.id) {
                present = true;
                break;
            }
        }
        if (present) continue;
        docx::Style style = docx::new_style(added.id, added.type);
        style.name = added.name;
        if (added.font) {
            docx::RunFonts fonts;
            fonts.ascii = added.font;
            fonts.hi_ansi = added.font;
            style = docx::set_style_fonts(std::move(style), std::move(fonts));
        }
        if (added.color) style.run_property.color = added.color;
        style.next = added.next;
        styles.push_back(std::move(style));
    }
}

TemplateStyles resolve_template_styles(const std::vector<docx::Style>& styles) {
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> by_name;
    for (const docx::Style& style : styles) by_name[unicode::lower_case(style.name)] = style.style_id;
    // Names passed here must be lower case, since the map's keys are; "Quote" would miss and give
    // "Normal".
    const auto id = [&](std::string_view name) {
        const auto found = by_name.find(name);
        return found == by_name.end() ? std::string("Normal") : found->second;
    };
    TemplateStyles result;
    result.quote = id("quote");
    result.source_code = id("source code");
    result.source_code_language = id("source code language");
    result.metadata = id("metadata");
    result.list_paragraph = id("list paragraph");
    result.verbatim_char = id("verbatim char");
    result.hyperlink = id("hyperlink");
    result.footnote_reference = id("footnote reference");
    result.inline_math = id("inline math");
    result.display_math = id("display math");
    result.raw_html = id("raw html");
    result.raw_html_char = id("raw html char");
    // Levels count from 0 but names from 1, so headings[0] holds the id of "heading 1".
    for (std::size_t level = 0; level < result.headings.size(); ++level) {
        result.headings[level] = id("heading " + std::to_string(level + 1));
    }
    return result;
}

}  // namespace veltro::convert
