// Paragraphs, inline containers and tables.
#include <atomic>
#include <climits>
#include <variant>

#include "common/error.h"
#include "common/utf8.h"
#include "docx/serialise.h"
#include "docx/serialise_internal.h"

namespace veltro::docx {

using namespace detail;

namespace {

// Source of the w:id values for tracked changes, shared by put_insert and put_delete for the whole
// process. Nothing in this file resets it, so the ids in a document depend on how many revisions
// were serialised before it.
std::atomic<std::size_t> revision_counter{0};

// fetch_add returns the value before the increment, so the first id is 0, then 1, then 2. Relaxed
// ordering is enough: the ids need only be distinct between threads, and no other data is
// published through the counter.
std::size_t next_revision_id() { return revision_counter.fetch_add(1, std::memory_order_relaxed); }

// Moving the builder into build() ends its use, so put must have closed each element it opened by
// the time it returns. If put throws, the partly written builder is discarded and the caller gets
// no text.
template <typename Put>
std::string fragment(Put put) {
    XmlBuilder b;
    put(b);
    return std::move(b).build();
}

// Clamps instead of wrapping: 3,000,000,000 becomes 2,147,483,647, where a plain cast would give a
// negative width.
std::int32_t saturate_i32(std::int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Separate overload because a size_t above the signed 64-bit range would turn negative on its way
// into the overload above and clamp to the wrong end. There is no lower test, since the value
// can't be negative. A plain int argument is ambiguous between the two overloads, so callers must
// pass one of the exact types.
std::int32_t saturate_i32(std::size_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v); }

// Widths of type dxa are in twentieths of a point, so 1440 is one inch. The parameter is 32 bits
// wide; callers with wider values clamp them with saturate_i32 first.
void insert_width(XmlBuilder& b, std::string_view name, std::int32_t width) {
    b.insert_leaf(name, {{"w:w", XmlNum(width)}, {"w:type", "dxa"}});
}

void put_revision(XmlBuilder& b, std::string_view name, const std::vector<Run>& runs, const std::string& author,
                  const std::string& date) {
    // One id is taken per call, even when runs is empty, so ids follow the order in which
    // revisions are written.
    const XmlNum id(next_revision_id());
    // Strings from the caller's data carry true as the third attribute argument, while literals
    // and numbers leave it out. Keep to this split when adding attributes.
    b.open(name, {{"w:id", id}, {"w:author", author, true}, {"w:date", date, true}});
    for (const Run& run : runs) insert(b, run, put_run);
    b.close();
}

// mark is dereferenced without a test, so it must be set before an Insert is serialised; the same
// holds for put_delete. The parameter also hides the insert helper within this body, which is one
// thing to know before adding child elements here.
void put_insert(XmlBuilder& b, const Insert& insert) {
    put_revision(b, "w:ins", insert.runs, insert.mark->author, insert.mark->date);
}

void put_delete(XmlBuilder& b, const Delete& del) {
    put_revision(b, "w:del", del.runs, del.mark->author, del.mark->date);
}

void put_math(XmlBuilder& b, const Math& math) {
    // Checking first lets valid text go through without a decoded copy. Only invalid UTF-8 pays
    // for decode_lossy, whose repaired text is written in place of the original bytes.
    if (utf8::is_valid(math.omml)) {
        b.text_element("m:oMath", {}, math.omml);
    } else {
        b.text_element("m:oMath", {}, utf8::decode_lossy(math.omml).text);
    }
}

void put_hyperlink(XmlBuilder& b, const Hyperlink& hyperlink) {
    // Room for the two possible attributes; n counts those in use and limits the span. With only
    // an anchor, w:anchor lands in attrs[0] and n is 1. With neither, the element is opened
    // without attributes. The address itself must be set.
    XmlAttr attrs[2];
    std::size_t n = 0;
    if (hyperlink.address->relationship_id) attrs[n++] = {"r:id", *hyperlink.address->relationship_id, true};
    if (hyperlink.address->anchor) attrs[n++] = {"w:anchor", *hyperlink.address->anchor, true};
    b.open("w:hyperlink", std::span<const XmlAttr>(attrs, n));
    for (const HyperlinkChild& child : hyperlink.children) {
        if (const auto* run = std::get_if<Run>(&child)) {
            insert(b, *run, put_run);
        } else {
            // std::get throws std::bad_variant_access if the child is neither Run nor Math, so a
            // new HyperlinkChild alternative needs its own branch here.
            insert(b, std::get<Math>(child), put_math);
        }
    }
    b.close();
}

// Writes three siblings with no common parent: a run holding only empty properties, the end
// marker, and a run with the comment reference. For id 7, both the marker and the reference carry
// 7, which ties them to the comment of that id. The result is therefore not a single-rooted
// element when built on its own.
void put_comment_range_end(XmlBuilder& b, const CommentRangeEnd& end) {
    const XmlNum id(end.id);
    b.open("w:r").open("w:rPr").close().close();
    b.leaf("w:commentRangeEnd", {{"w:id", id}});
    b.open("w:r").leaf("w:commentReference", {{"w:id", id}}).close();
}

void put_checkbox(XmlBuilder& b, const CheckBox& checkbox) {
    b.open("w14:checkbox");
    // Only this element carries the state; the two glyph entries below are the same for ticked and
    // unticked boxes. The character shown in the text comes from the runs of the enclosing tag,
    // which are written as given, so the caller has to keep them in step with checked.
    b.leaf("w14:checked", {{"w14:val", checkbox.checked ? "1" : "0"}});
    b.leaf("w14:checkedState", {{"w14:val", "2612"}, {"w14:font", "MS Gothic"}});
    b.leaf("w14:uncheckedState", {{"w14:val", "2610"}, {"w14:font", "MS Gothic"}});
    b.close();
}

void put_structured_document_tag(XmlBuilder& b, const StructuredDocumentTag& tag) {
    b.open("w:sdt");
    b.open("w:sdtPr");
    // property must be set, as it is dereferenced untested, but its id and checkbox are each
    // optional. With neither, w:sdtPr is still written, just without children.
    if (tag.property->id) b.leaf("w:id", {{"w:val", XmlNum(*tag.property->id)}});
    if (tag.property->checkbox) insert(b, *tag.property->checkbox, put_checkbox);
    b.close();
    b.open("w:sdtContent");
    for (const Run& run : tag.runs) insert(b, run, put_run);
    // Closes w:sdtContent; the next call closes w:sdt.
    b.close();
    b.close();
}

// ---- Tables ---------------------------------------------------------------------------------

void put_borders(XmlBuilder& b, std::string_view name, const TableBorders& borders) {
    b.open(name);
    // Walks the six optional sides in a fixed order and skips the unset ones, so top and inside_v
    // alone give two children, top first. put_border is not told which slot it is writing, so the
    // side's element name has to come from the Border itself. The list of pointers also requires
    // all six slots to have the same type.
    for (const auto* slot :
         {&borders.top, &borders.left, &borders.bottom, &borders.right, &borders.inside_h, &borders.inside_v}) {
        if (*slot) insert(b, **slot, put_border);
    }
    b.close();
}

void put_table_borders(XmlBuilder& b, const TableBorders& borders) { put_borders(b, "w:tblBorders", borders); }

// Cell borders go through the same routine as table borders, so TableCellBorders must stay usable
// as a TableBorders.
void put_table_cell_borders(XmlBuilder& b, const TableCellBorders& borders) {
    put_borders(b, "w:tcBorders", borders);
}

// All four sides are written, zeros included, so a zero margin is stated explicitly rather than
// left to a default.
void put_table_cell_margins(XmlBuilder& b, const TableCellMargins& margins) {
    b.open("w:tblCellMar");
    b.leaf("w:top", {{"w:w", XmlNum(saturate_i32(margins.top))}, {"w:type", "dxa"}});
    b.leaf("w:left", {{"w:w", XmlNum(saturate_i32(margins.left))}, {"w:type", "dxa"}});
    b.leaf("w:bottom", {{"w:w", XmlNum(saturate_i32(margins.bottom))}, {"w:type", "dxa"}});
    b.leaf("w:right", {{"w:w", XmlNum(saturate_i32(margins.right))}, {"w:type", "dxa"}});
    b.close();
}

void put_table_property(XmlBuilder& b, const TableProperty& property) {
    b.open("w:tblPr");
    insert_width(b, "w:tblW", saturate_i32(property.width.width));
    b.insert_leaf("w:jc", {{"w:val", property.justification, true}});
    insert(b, property.borders, put_table_borders);
    insert(b, property.cell_margins, put_table_cell_margins);
    // Of the table properties only the indent is optional. Its width goes in without saturate_i32,
    // unlike the table width above.
    if (property.indent) insert_width(b, "w:tblInd", property.indent->width);
    b.insert_leaf("w:tblLook", {{"w:firstRow", "1"}});
    b.close();
}

void put_table_grid(XmlBuilder& b, const std::vector<std::size_t>& grid) {
    b.open("w:tblGrid");
    // One column per entry, in order. Nothing here compares the number of columns with the cells
    // in the rows; the caller keeps them consistent.
    for (const std::size_t width : grid) b.leaf("w:gridCol", {{"w:w", XmlNum(saturate_i32(width))}, {"w:type", "dxa"}});
    b.close();
}

// Each setting appears only if present; a cell with none still gets its w:tcPr element.
void put_table_cell_property(XmlBuilder& b, const TableCellProperty& property) {
    b.open("w:tcPr");
    if (property.width) insert_width(b, "w:tcW", saturate_i32(property.width->width));
    if (property.borders) insert(b, *property.borders, put_table_cell_borders);
    if (property.grid_span) b.insert_leaf("w:gridSpan", {{"w:val", XmlNum(*property.grid_span)}});
    if (property.vertical_merge) b.insert_leaf("w:vMerge", {{"w:val", vmerge_text(*property.vertical_merge)}});
    if (property.vertical_align) b.insert_leaf("w:vAlign", {{"w:val", valign_text(*property.vertical_align)}});
    b.close();
}

void put_table(XmlBuilder& b, const DocxTable& table, std::size_t depth);

// depth counts the enclosing tables including the one that owns this cell, because put_table has
// already added one. It is passed on unchanged, so a table nested here receives it as its own
// depth. This closes the recursion from table to row, cell, document child and back to table.
void put_table_cell(XmlBuilder& b, const TableCell& cell, std::size_t depth) {
    b.open("w:tc");
    insert(b, cell.property, put_table_cell_property);
    for (const DocumentChild& child : cell.children) {
        // Uses b.insert directly because the insert helper calls its function with two arguments
        // and could not pass depth.
        b.insert([&](XmlBuilder& c) { put_document_child(c, child, depth); });
    }
    // A cell must end with a paragraph; one that ends with a nested table
    // gets an empty one.
    if (!cell.children.empty() && std::holds_alternative<DocxTable>(cell.children.back())) {
        // The test for empty children comes first because calling back() on an empty vector is
        // undefined.
        insert(b, Paragraph{}, put_paragraph);
    }
    b.close();
}

void put_table_row(XmlBuilder& b, const TableRow& row, std::size_t depth) {
    b.open("w:tr");
    b.insert_leaf("w:trPr");
    for (const TableCell& cell : row.cells) b.insert([&](XmlBuilder& c) { put_table_cell(c, cell, depth); });
    b.close();
}

// depth: how many tables enclose this one.
void put_table(XmlBuilder& b, const DocxTable& table, std::size_t depth) {
    // An outermost table has depth 0, so depths up to kMaxTableDepth - 1 pass. Were the limit 3,
    // the tables at depths 0, 1 and 2 would be written and a fourth level would throw. The check
    // runs before anything is written for this table and bounds the recursion, and with it the
    // stack use.
    if (depth >= kMaxTableDepth) {
        throw Error("Tables are nested more than " + std::to_string(kMaxTableDepth) + " levels deep");
    }
    b.open("w:tbl");
    insert(b, table.property, put_table_property);
    insert(b, table.grid, put_table_grid);
    for (const TableRow& row : table.rows) b.insert([&](XmlBuilder& c) { put_table_row(c, row, depth + 1); });
    b.close();
}

}  // namespace

// Number of revision ids handed out so far, which is also the next id: after ids 0, 1 and 2 it
// returns 3. Other threads may advance it right after the read.
std::size_t revision_counter_value() { return revision_counter.load(); }

// ---- Streaming forms --------------------------------------------------------------------

namespace detail {

void put_paragraph(XmlBuilder& b, const Paragraph& paragraph) {
    if (paragraph.attributes.empty()) {
        b.open("w:p");
    } else {
        std::vector<XmlAttr> attrs;
        attrs.reserve(paragraph.attributes.size());
        for (const auto& [name, value] : paragraph.attributes) attrs.push_back({name, value, true});
        b.open("w:p", std::span<const XmlAttr>(attrs));
    }
    // Properties go in before any child, since WordprocessingML expects w:pPr as the first child
    // of w:p.
    insert(b, paragraph.property, put_paragraph_property);
    for (const ParagraphChild& child : paragraph.children) insert(b, child, put_paragraph_child);
    b.close();
}

void put_paragraph_child(XmlBuilder& b, const ParagraphChild& child) {
    // The branch is picked at compile time for each alternative. The final else takes whatever is
    // left, at present StructuredDocumentTag; a new unrelated alternative ends up there and fails
    // to compile until it gets a branch.
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Run>) {
                put_run(b, c);
            } else if constexpr (std::is_same_v<T, Insert>) {
                put_insert(b, c);
            } else if constexpr (std::is_same_v<T, Delete>) {
                put_delete(b, c);
            } else if constexpr (std::is_same_v<T, BookmarkStart>) {
                // name is dereferenced, so a bookmark start needs one; the end marker is matched
                // by id alone.
                b.leaf("w:bookmarkStart", {{"w:id", XmlNum(c.id)}, {"w:name", *c.name, true}});
            } else if constexpr (std::is_same_v<T, BookmarkEnd>) {
                b.leaf("w:bookmarkEnd", {{"w:id", XmlNum(c.id)}});
            } else if constexpr (std::is_same_v<T, CommentRangeStart>) {
                b.leaf("w:commentRangeStart", {{"w:id", XmlNum(c.id)}});
            } else if constexpr (std::is_same_v<T, CommentRangeEnd>) {
                put_comment_range_end(b, c);
            } else if constexpr (std::is_same_v<T, Hyperlink>) {
                put_hyperlink(b, c);
            } else if constexpr (std::is_same_v<T, Math>) {
                put_math(b, c);
            } else {
                put_structured_document_tag(b, c);
            }
        },
        child.variant());
}

void put_comment(XmlBuilder& b, const Comment& comment) {
    b.open("w:comment", {{"w:id", XmlNum(comment.id)},
                         {"w:author", comment.author, true},
                         {"w:date", comment.date, true},
                         {"w:initials", ""}});
    insert(b, comment.paragraph, put_paragraph);
    b.close();
}

void put_document_child(XmlBuilder& b, const DocumentChild& child, std::size_t depth) {
    if (const auto* p = std::get_if<Paragraph>(&child)) {
        put_paragraph(b, *p);
    } else {
        // Only tables use depth; a paragraph ignores it.
        put_table(b, std::get<DocxTable>(child), depth);
    }
}

}  // namespace detail

// ---- Fragments ----------------------------------------------------------------------------

std::string build_paragraph(const Paragraph& paragraph) {
    return fragment([&](XmlBuilder& b) { put_paragraph(b, paragraph); });
}

std::string build_paragraph_child(const ParagraphChild& child) {
    return fragment([&](XmlBuilder& b) { put_paragraph_child(b, child); });
}

std::string build_hyperlink(const Hyperlink& hyperlink) {
    return fragment([&](XmlBuilder& b) { put_hyperlink(b, hyperlink); });
}

// Each call takes a fresh revision id, so building the same Insert twice gives two different
// texts. build_delete behaves likewise.
std::string build_insert(const Insert& insert) {
    return fragment([&](XmlBuilder& b) { put_insert(b, insert); });
}

std::string build_delete(const Delete& del) {
    return fragment([&](XmlBuilder& b) { put_delete(b, del); });
}

std::string build_bookmark_start(const BookmarkStart& start) { return build_paragraph_child(ParagraphChild(start)); }

std::string build_bookmark_end(const BookmarkEnd& end) { return build_paragraph_child(ParagraphChild(end)); }

std::string build_comment_range_start(const CommentRangeStart& start) {
    // Writes the element itself instead of going through put_paragraph_child, so a change to its
    // attributes must be made in both places.
    return fragment([&](XmlBuilder& b) { b.leaf("w:commentRangeStart", {{"w:id", XmlNum(start.id)}}); });
}

std::string build_comment_range_end(const CommentRangeEnd& end) {
    return fragment([&](XmlBuilder& b) { put_comment_range_end(b, end); });
}

std::string build_comment(const Comment& comment) {
    return fragment([&](XmlBuilder& b) { put_comment(b, comment); });
}

std::string build_checkbox(const CheckBox& checkbox) {
    return fragment([&](XmlBuilder& b) { put_checkbox(b, checkbox); });
}

std::string build_structured_document_tag(const StructuredDocumentTag& tag) {
    return fragment([&](XmlBuilder& b) { put_structured_document_tag(b, tag); });
}

std::string build_table_borders(const TableBorders& borders) {
    return fragment([&](XmlBuilder& b) { put_table_borders(b, borders); });
}

std::string build_table_cell_borders(const TableCellBorders& borders) {
    return fragment([&](XmlBuilder& b) { put_table_cell_borders(b, borders); });
}

std::string build_table_cell_margins(const TableCellMargins& margins) {
    return fragment([&](XmlBuilder& b) { put_table_cell_margins(b, margins); });
}

std::string build_table_property(const TableProperty& property) {
    return fragment([&](XmlBuilder& b) { put_table_property(b, property); });
}

std::string build_table_grid(const std::vector<std::size_t>& grid) {
    return fragment([&](XmlBuilder& b) { put_table_grid(b, grid); });
}

std::string build_vertical_merge(VMergeType type) {
    // The same element is written in put_table_cell_property; the two must agree, as must
    // build_vertical_align and its counterpart there.
    return fragment([&](XmlBuilder& b) { b.leaf("w:vMerge", {{"w:val", vmerge_text(type)}}); });
}

std::string build_vertical_align(VAlignType type) {
    return fragment([&](XmlBuilder& b) { b.leaf("w:vAlign", {{"w:val", valign_text(type)}}); });
}

std::string build_table_cell_property(const TableCellProperty& property) {
    return fragment([&](XmlBuilder& b) { put_table_cell_property(b, property); });
}

std::string build_table_cell(const TableCell& cell) {
    // Starts at 1, as if the cell stood in an outermost table, so the nesting limit is reached at
    // the same point as when build_table writes it. build_table_row does the same.
    return fragment([&](XmlBuilder& b) { put_table_cell(b, cell, 1); });
}

std::string build_table_row(const TableRow& row) {
    return fragment([&](XmlBuilder& b) { put_table_row(b, row, 1); });
}

std::string build_table(const DocxTable& table) {
    return fragment([&](XmlBuilder& b) { put_table(b, table, 0); });
}

std::string build_document_child(const DocumentChild& child) {
    return fragment([&](XmlBuilder& b) { put_document_child(b, child, 0); });
}

}  // namespace veltro::docx
