// The template a written DOCX is laid on: the stored default package, the
// styles the writer needs in any template, and the writer's style ids looked
// up by display name.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "docx/documents.h"

namespace veltro::convert {

// Style ids the block and inline writers use, resolved by display name
// ("Normal" when the template has no style of that name).
struct TemplateStyles {
    std::string quote;
    std::string source_code;
    std::string source_code_language;
    std::string metadata;
    std::string list_paragraph;
    std::string verbatim_char;
    std::string hyperlink;
    std::string footnote_reference;
    std::string inline_math;
    std::string display_math;
    std::string raw_html;
    std::string raw_html_char;
    std::array<std::string, 6> headings;  // "heading 1" .. "heading 6"
    friend bool operator==(const TemplateStyles&, const TemplateStyles&) = default;
};

// The stored default template: the bytes of a DOCX package.
std::string_view default_template();

// The stored default template as a write starts from it: its styles and
// theme, built from what the build read of them, without parsing. Its body,
// numbering and notes, which every write replaces, are left out.
docx::DocxPackage default_template_package();

// Appends the writer's own styles (SourceCodeLanguage, ListParagraph,
// RawHTML, RawHTMLChar, MissingCitation) that no style of the list has the
// exact id of.
void ensure_writer_styles(std::vector<docx::Style>& styles);

// Looks each field up by lower-cased display name; the last style with a
// given name wins.
TemplateStyles resolve_template_styles(const std::vector<docx::Style>& styles);

}  // namespace veltro::convert
