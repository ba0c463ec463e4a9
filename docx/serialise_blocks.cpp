// Paragraphs, inline containers and tables.
#include <atomic>
#include <climits>
#include <variant>

#include "common/error.h"
#include "common/utf8.h"
#include "docx/serialise.h"
#include "docx/xml_builder.h"

namespace veltro::docx {

namespace {

std::atomic<std::size_t> revision_counter{0};

std::size_t next_revision_id() { return revision_counter.fetch_add(1, std::memory_order_relaxed); }

std::string fragment_leaf(std::string_view name, std::initializer_list<XmlAttr> attrs = {}) {
    XmlBuilder b;
    b.leaf(name, attrs);
    return std::move(b).build();
}

std::int32_t saturate_i32(std::int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

std::int32_t saturate_i32(std::size_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v); }

std::string width_leaf(std::string_view name, std::int32_t width) {
    return fragment_leaf(name, {{"w:w", XmlNum(width)}, {"w:type", "dxa"}});
}

std::string build_table_at(const DocxTable& table, std::size_t depth);
std::string build_table_cell_at(const TableCell& cell, std::size_t depth);

std::string build_document_child_at(const DocumentChild& child, std::size_t depth) {
    if (const auto* p = std::get_if<Paragraph>(&child)) return build_paragraph(*p);
    return build_table_at(std::get<DocxTable>(child), depth + 1);
}

std::string revision(std::string_view name, const std::vector<Run>& runs, const std::string& author,
                     const std::string& date) {
    const XmlNum id(next_revision_id());
    XmlBuilder b;
    b.open(name, {{"w:id", id}, {"w:author", author, true}, {"w:date", date, true}});
    for (const Run& run : runs) b.add_child(build_run(run));
    b.close();
    return std::move(b).build();
}

}  // namespace

std::size_t revision_counter_value() { return revision_counter.load(); }

// ---- Paragraphs ---------------------------------------------------------------------------

std::string build_paragraph(const Paragraph& paragraph) {
    std::vector<XmlAttr> attrs;
    attrs.reserve(paragraph.attributes.size());
    for (const auto& [name, value] : paragraph.attributes) attrs.push_back({name, value, true});
    XmlBuilder b;
    b.open("w:p", std::span<const XmlAttr>(attrs));
    b.add_child(build_paragraph_property(paragraph.property));
    for (const ParagraphChild& child : paragraph.children) b.add_child(build_paragraph_child(child));
    b.close();
    return std::move(b).build();
}

std::string build_paragraph_child(const ParagraphChild& child) {
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Run>) {
                return build_run(c);
            } else if constexpr (std::is_same_v<T, Insert>) {
                return build_insert(c);
            } else if constexpr (std::is_same_v<T, Delete>) {
                return build_delete(c);
            } else if constexpr (std::is_same_v<T, BookmarkStart>) {
                return build_bookmark_start(c);
            } else if constexpr (std::is_same_v<T, BookmarkEnd>) {
                return build_bookmark_end(c);
            } else if constexpr (std::is_same_v<T, CommentRangeStart>) {
                return build_comment_range_start(c);
            } else if constexpr (std::is_same_v<T, CommentRangeEnd>) {
                return build_comment_range_end(c);
            } else if constexpr (std::is_same_v<T, Hyperlink>) {
                return build_hyperlink(c);
            } else if constexpr (std::is_same_v<T, Math>) {
                XmlBuilder b;
                if (utf8::is_valid(c.omml)) {
                    b.text_element("m:oMath", {}, c.omml);
                } else {
                    b.text_element("m:oMath", {}, utf8::decode_lossy(c.omml).text);
                }
                return std::move(b).build();
            } else {
                return build_structured_document_tag(c);
            }
        },
        child.variant());
}

std::string build_hyperlink(const Hyperlink& hyperlink) {
    XmlAttr attrs[2];
    std::size_t n = 0;
    if (hyperlink.relationship_id) attrs[n++] = {"r:id", *hyperlink.relationship_id, true};
    if (hyperlink.anchor) attrs[n++] = {"w:anchor", *hyperlink.anchor, true};
    XmlBuilder b;
    b.open("w:hyperlink", std::span<const XmlAttr>(attrs, n));
    for (const Run& run : hyperlink.runs) b.add_child(build_run(run));
    b.close();
    return std::move(b).build();
}

std::string build_insert(const Insert& insert) { return revision("w:ins", insert.runs, insert.author, insert.date); }

std::string build_delete(const Delete& del) { return revision("w:del", del.runs, del.author, del.date); }

std::string build_bookmark_start(const BookmarkStart& start) {
    return fragment_leaf("w:bookmarkStart", {{"w:id", XmlNum(start.id)}, {"w:name", start.name, true}});
}

std::string build_bookmark_end(const BookmarkEnd& end) {
    return fragment_leaf("w:bookmarkEnd", {{"w:id", XmlNum(end.id)}});
}

std::string build_comment_range_start(const CommentRangeStart& start) {
    return fragment_leaf("w:commentRangeStart", {{"w:id", XmlNum(start.id)}});
}

std::string build_comment_range_end(const CommentRangeEnd& end) {
    const XmlNum id(end.id);
    XmlBuilder b;
    b.open("w:r").open("w:rPr").close().close();
    b.leaf("w:commentRangeEnd", {{"w:id", id}});
    b.open("w:r").leaf("w:commentReference", {{"w:id", id}}).close();
    return std::move(b).build();
}

std::string build_comment(const Comment& comment) {
    XmlBuilder b;
    b.open("w:comment", {{"w:id", XmlNum(comment.id)},
                         {"w:author", comment.author, true},
                         {"w:date", comment.date, true},
                         {"w:initials", ""}});
    b.add_child(build_paragraph(comment.paragraph));
    b.close();
    return std::move(b).build();
}

std::string build_checkbox(const CheckBox& checkbox) {
    XmlBuilder b;
    b.open("w14:checkbox");
    b.leaf("w14:checked", {{"w14:val", checkbox.checked ? "1" : "0"}});
    b.leaf("w14:checkedState", {{"w14:val", "2612"}, {"w14:font", "MS Gothic"}});
    b.leaf("w14:uncheckedState", {{"w14:val", "2610"}, {"w14:font", "MS Gothic"}});
    b.close();
    return std::move(b).build();
}

std::string build_structured_document_tag(const StructuredDocumentTag& tag) {
    XmlBuilder b;
    b.open("w:sdt");
    b.open("w:sdtPr");
    if (tag.id) b.leaf("w:id", {{"w:val", XmlNum(*tag.id)}});
    if (tag.checkbox) b.add_child(build_checkbox(*tag.checkbox));
    b.close();
    b.open("w:sdtContent");
    for (const Run& run : tag.runs) b.add_child(build_run(run));
    b.close();
    b.close();
    return std::move(b).build();
}

// ---- Tables ---------------------------------------------------------------------------------

std::string build_table_borders(const TableBorders& borders) {
    XmlBuilder b;
    b.open("w:tblBorders");
    for (const auto* slot :
         {&borders.top, &borders.left, &borders.bottom, &borders.right, &borders.inside_h, &borders.inside_v}) {
        if (*slot) b.add_child(build_table_border(**slot));
    }
    b.close();
    return std::move(b).build();
}

std::string build_table_cell_borders(const TableCellBorders& borders) {
    XmlBuilder b;
    b.open("w:tcBorders");
    for (const auto* slot :
         {&borders.top, &borders.left, &borders.bottom, &borders.right, &borders.inside_h, &borders.inside_v}) {
        if (*slot) b.add_child(build_table_border(**slot));
    }
    b.close();
    return std::move(b).build();
}

std::string build_table_cell_margins(const TableCellMargins& margins) {
    XmlBuilder b;
    b.open("w:tblCellMar");
    b.leaf("w:top", {{"w:w", XmlNum(saturate_i32(margins.top))}, {"w:type", "dxa"}});
    b.leaf("w:left", {{"w:w", XmlNum(saturate_i32(margins.left))}, {"w:type", "dxa"}});
    b.leaf("w:bottom", {{"w:w", XmlNum(saturate_i32(margins.bottom))}, {"w:type", "dxa"}});
    b.leaf("w:right", {{"w:w", XmlNum(saturate_i32(margins.right))}, {"w:type", "dxa"}});
    b.close();
    return std::move(b).build();
}

std::string build_table_property(const TableProperty& property) {
    XmlBuilder b;
    b.open("w:tblPr");
    b.add_child(width_leaf("w:tblW", saturate_i32(property.width.width)));
    b.add_child(fragment_leaf("w:jc", {{"w:val", property.justification, true}}));
    b.add_child(build_table_borders(property.borders));
    b.add_child(build_table_cell_margins(property.cell_margins));
    if (property.indent) b.add_child(width_leaf("w:tblInd", property.indent->width));
    b.add_child(fragment_leaf("w:tblLook", {{"w:firstRow", "1"}}));
    b.close();
    return std::move(b).build();
}

std::string build_table_grid(const std::vector<std::size_t>& grid) {
    XmlBuilder b;
    b.open("w:tblGrid");
    for (const std::size_t width : grid) b.leaf("w:gridCol", {{"w:w", XmlNum(saturate_i32(width))}, {"w:type", "dxa"}});
    b.close();
    return std::move(b).build();
}

std::string build_vertical_merge(VMergeType type) { return fragment_leaf("w:vMerge", {{"w:val", vmerge_text(type)}}); }

std::string build_vertical_align(VAlignType type) { return fragment_leaf("w:vAlign", {{"w:val", valign_text(type)}}); }

std::string build_table_cell_property(const TableCellProperty& property) {
    XmlBuilder b;
    b.open("w:tcPr");
    if (property.width) b.add_child(width_leaf("w:tcW", saturate_i32(property.width->width)));
    if (property.borders) b.add_child(build_table_cell_borders(*property.borders));
    if (property.grid_span) b.add_child(fragment_leaf("w:gridSpan", {{"w:val", XmlNum(*property.grid_span)}}));
    if (property.vertical_merge) b.add_child(build_vertical_merge(*property.vertical_merge));
    if (property.vertical_align) b.add_child(build_vertical_align(*property.vertical_align));
    b.close();
    return std::move(b).build();
}

namespace {

std::string build_table_cell_at(const TableCell& cell, std::size_t depth) {
    XmlBuilder b;
    b.open("w:tc");
    b.add_child(build_table_cell_property(cell.property));
    for (const DocumentChild& child : cell.children) b.add_child(build_document_child_at(child, depth));
    // A cell must end with a paragraph; one that ends with a nested table gets
    // an empty one.
    if (!cell.children.empty() && std::holds_alternative<DocxTable>(cell.children.back())) {
        b.add_child(build_paragraph(Paragraph{}));
    }
    b.close();
    return std::move(b).build();
}

std::string build_table_row_at(const TableRow& row, std::size_t depth) {
    XmlBuilder b;
    b.open("w:tr");
    b.add_child("<w:trPr />");
    for (const TableCell& cell : row.cells) b.add_child(build_table_cell_at(cell, depth));
    b.close();
    return std::move(b).build();
}

std::string build_table_at(const DocxTable& table, std::size_t depth) {
    if (depth > kMaxTableDepth) {
        throw Error("Tables are nested more than " + std::to_string(kMaxTableDepth) + " levels deep");
    }
    XmlBuilder b;
    b.open("w:tbl");
    b.add_child(build_table_property(table.property));
    b.add_child(build_table_grid(table.grid));
    for (const TableRow& row : table.rows) b.add_child(build_table_row_at(row, depth));
    b.close();
    return std::move(b).build();
}

}  // namespace

std::string build_table_cell(const TableCell& cell) { return build_table_cell_at(cell, 1); }
std::string build_table_row(const TableRow& row) { return build_table_row_at(row, 1); }
std::string build_table(const DocxTable& table) { return build_table_at(table, 1); }
std::string build_document_child(const DocumentChild& child) { return build_document_child_at(child, 0); }

}  // namespace veltro::docx
