// Serialisers of the element model: each takes its value by reference,
// writes one XML fragment (or, for the build_* part writers, a whole part)
// with a fresh XmlBuilder and returns its UTF-8 bytes. A parent inserts a
// child's fragment unchanged with XmlBuilder::add_child.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "docx/documents.h"

namespace veltro::docx {

// Tables nest at most this deep (a table inside a cell is one level).
inline constexpr std::size_t kMaxTableDepth = 256;

// ---- Runs and properties ------------------------------------------------------------
std::string build_paragraph_property(const ParagraphProperty& property);
std::string build_numbering_property(const NumberingProperty& property);
std::string build_paragraph_borders(const ParagraphBorders& borders);
std::string build_paragraph_border(const Border& border);
std::string build_run(const Run& run);
std::string build_run_property(const RunProperty& property);
std::string build_run_fonts(const RunFonts& fonts);
std::string build_text(const Text& text);
std::string build_break(BreakType type);
std::string build_footnote_reference(std::size_t id);
std::string build_endnote_reference(std::size_t id);

// ---- Drawings --------------------------------------------------------------------------
std::string build_drawing(const Drawing& drawing);
std::string build_picture(const LoadedPicture& picture);

// ---- Paragraphs and inline containers -----------------------------------------------
std::string build_paragraph(const Paragraph& paragraph);
std::string build_paragraph_child(const ParagraphChild& child);
std::string build_hyperlink(const Hyperlink& hyperlink);
std::string build_insert(const Insert& insert);
std::string build_delete(const Delete& del);
std::string build_bookmark_start(const BookmarkStart& start);
std::string build_bookmark_end(const BookmarkEnd& end);
std::string build_comment_range_start(const CommentRangeStart& start);
std::string build_comment_range_end(const CommentRangeEnd& end);
std::string build_comment(const Comment& comment);
std::string build_structured_document_tag(const StructuredDocumentTag& tag);
std::string build_checkbox(const CheckBox& checkbox);

// The process-wide revision counter: each w:ins / w:del written takes the
// current value as its w:id and advances it (atomically).
std::size_t revision_counter_value();

// ---- Tables and borders ---------------------------------------------------------------
std::string build_table(const DocxTable& table);
std::string build_table_property(const TableProperty& property);
std::string build_table_grid(const std::vector<std::size_t>& grid);
std::string build_table_borders(const TableBorders& borders);
std::string build_table_cell_borders(const TableCellBorders& borders);
std::string build_table_border(const Border& border);
std::string build_table_cell_margins(const TableCellMargins& margins);
std::string build_table_row(const TableRow& row);
std::string build_table_cell(const TableCell& cell);
std::string build_table_cell_property(const TableCellProperty& property);
std::string build_vertical_merge(VMergeType type);
std::string build_vertical_align(VAlignType type);
// A body child: build_paragraph or build_table.
std::string build_document_child(const DocumentChild& child);

// ---- Styles, numbering, notes, comments --------------------------------------------
std::string build_styles(const Styles& styles);
std::string build_style(const Style& style);
std::string build_doc_defaults(const DocDefaults& defaults);
std::string build_numberings(const Numberings& numberings);
std::string build_abstract_numbering(const AbstractNumbering& numbering);
std::string build_level(const Level& level);
std::string build_numbering(const Numbering& numbering);
std::string build_level_override(const LevelOverride& override_);
std::string build_footnotes(const std::vector<Footnote>& footnotes);
std::string build_footnote(const Footnote& footnote);
std::string build_endnotes(const std::vector<Endnote>& endnotes);
std::string build_endnote(const Endnote& endnote);
std::string build_comments(const Comments& comments);

// ---- Package-level parts ------------------------------------------------------------
std::string build_content_types(const ContentTypes& types);
std::string build_package_rels(const PackageRels& rels);
std::string build_document_rels(const DocumentRels& rels);
std::pair<std::string, std::string> build_doc_props(const DocProps& props);  // (app, core)
std::string build_app_properties(const AppProperties& props);
std::string build_core_properties(const CoreProperties& props);
std::string build_settings(const DocumentSettings& settings);
std::string build_zoom(std::uint32_t percent);
std::string build_font_table(const FontTable& table);
std::string build_font(const Font& font);
std::string build_document(const Document& document);
// The document part around its body children: the bytes before the first
// child and after the last (build_document is head + children + tail).
std::pair<std::string, std::string> build_document_shell(const SectionProperty& section);
std::string build_section_property(const SectionProperty& property);
std::string build_page_size(const PageSize& size);
std::string build_page_margin(const PageMargin& margin);

}  // namespace veltro::docx
