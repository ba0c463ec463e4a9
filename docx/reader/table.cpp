/*
 * Builds the in-memory form of a table from a stream of XML events. read_table hands rows to
 * read_table_row, which calls read_table_cell, and a cell can call read_table again for a table
 * inside it, with a nesting count that bounds the recursion. The readers share one PartEvents, so
 * a nested reader moves the position for its caller too, and the caller's current event must not
 * be used after that. The numbering flag rises from paragraph to cell to row.
 */
#include "docx/reader/element_readers.h"
#include "docx/reader/elements.h"

namespace veltro::docx::reader {

namespace {

// Tables nested deeper than this are read as plain content of their cell.
constexpr std::size_t kMaxTableNesting = 32;

// Clamps instead of wrapping: 3000000000 becomes 2147483647.
std::int32_t saturate_i32(std::int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v);
}

// Writes into the caller's property, so a setting whose element is absent keeps the value it had.
void read_cell_property(PartEvents& events, TableCellProperty& property) {
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        const Attributes& attrs = e->attributes;
        switch (parse_xml_element(e->local)) {
            case XMLElement::TcW: {
                TableWidth width{0, WidthType::Auto};
                for (const auto& a : attrs) {
                    if (a.local == "w") {
                        try {
                            width.width = static_cast<std::int64_t>(parse_unsigned(a.value, INT64_MAX));
                        } catch (const ReaderFailure&) {
                            // A width that parse_unsigned rejects counts as 0 and the cell is
                            // still read; read_width has no such catch.
                            width.width = 0;
                        }
                    } else if (a.local == "type") {
                        width.width_type = parse_width_type(a.value);
                    }
                }
                property.width = width;
                break;
            }
            case XMLElement::GridSpan:
                if (const std::string* v = value_of(attrs)) property.grid_span = parse_size(*v);
                break;
            case XMLElement::VMerge: {
                const std::string* v = value_of(attrs);
                // A missing value means the same as continue. The null test must come first
                // because the other branches dereference v.
                if (v == nullptr || *v == "continue") property.vertical_merge = VMergeType::Continue;
                else if (*v == "restart") property.vertical_merge = VMergeType::Restart;
                else property.vertical_merge = VMergeType::Unsupported;
                break;
            }
            case XMLElement::VAlign:
                if (const std::string* v = value_of(attrs)) {
                    if (*v == "top") property.vertical_align = VAlignType::Top;
                    else if (*v == "center") property.vertical_align = VAlignType::Center;
                    else if (*v == "bottom") property.vertical_align = VAlignType::Bottom;
                    else property.vertical_align = VAlignType::Unsupported;
                }
                break;
            case XMLElement::TcBorders: property.borders = read_table_cell_borders(events); break;
            default: break;
        }
    }
}

}  // namespace

// Shared by table width, indent and grid columns. A missing attribute leaves 0 or Auto, and a
// failure while parsing is passed on to the caller.
std::pair<std::int64_t, WidthType> read_width(const Attributes& attributes) {
    std::int64_t width = 0;
    WidthType type = WidthType::Auto;
    for (const auto& a : attributes) {
        if (a.local == "w") width = float_to_i64(parse_float(a.value));
        else if (a.local == "type") type = parse_width_type(a.value);
    }
    return {width, type};
}

// If a side occurs twice, the later element wins.
TableCellBorders read_table_cell_borders(PartEvents& events) {
    TableCellBorders borders;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        const Attributes& attrs = e->attributes;
        switch (parse_xml_element(e->local)) {
            case XMLElement::Top: borders.top = read_border(attrs, BorderPosition::Top); break;
            case XMLElement::Left: borders.left = read_border(attrs, BorderPosition::Left); break;
            case XMLElement::Bottom: borders.bottom = read_border(attrs, BorderPosition::Bottom); break;
            case XMLElement::Right: borders.right = read_border(attrs, BorderPosition::Right); break;
            case XMLElement::InsideH: borders.inside_h = read_border(attrs, BorderPosition::InsideH); break;
            case XMLElement::InsideV: borders.inside_v = read_border(attrs, BorderPosition::InsideV); break;
            default: break;
        }
    }
    return borders;
}

// nesting is the depth of the table this cell belongs to.
TableCell read_table_cell(PartEvents& events, std::size_t nesting) {
    TableCell cell;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        switch (parse_xml_element(e->local)) {
            case XMLElement::P: {
                Paragraph paragraph = read_paragraph(events);
                // Taken before the paragraph is moved into the cell. A nested table read through
                // read_table does not set this flag.
                if (paragraph.has_numbering) cell.has_numbering = true;
                cell.children.emplace_back(std::move(paragraph));
                break;
            }
            case XMLElement::Tbl:
                // In a table at depth 30 this gives 31 < 32 and recurses; at depth 31 it gives 32,
                // no call is made, and the loop goes on with the events that follow.
                if (nesting + 1 < kMaxTableNesting) cell.children.emplace_back(read_table(events, nesting + 1));
                break;
            case XMLElement::TcPr: read_cell_property(events, cell.property); break;
            default: break;
        }
    }
    return cell;
}

// Passes nesting on unchanged, since only a table inside a cell adds a level.
TableRow read_table_row(PartEvents& events, std::size_t nesting) {
    TableRow row;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        if (parse_xml_element(e->local) == XMLElement::Tc) {
            TableCell cell = read_table_cell(events, nesting);
            if (cell.has_numbering) row.has_numbering = true;
            row.cells.push_back(std::move(cell));
        } else if (e->local == "gridBefore") {
            // Only a layout hint: a value that is not a number is passed over.
            if (const std::string* v = value_of(e->attributes)) {
                try {
                    // If parse_size throws, the assignment does not happen and grid_before keeps
                    // its earlier value.
                    row.grid_before = parse_size(*v);
                } catch (const ReaderFailure&) {
                }
            }
        }
    }
    return row;
}

DocxTable read_table(PartEvents& events, std::size_t nesting) {
    DocxTable table = new_table({});
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        const Attributes& attrs = e->attributes;
        switch (parse_xml_element(e->local)) {
            case XMLElement::Tr: table.rows.push_back(read_table_row(events, nesting)); break;
            case XMLElement::Jc:
                if (const std::string* v = value_of(attrs)) table.property.justification = table_justification(*v);
                break;
            case XMLElement::TblW: {
                const auto [width, type] = read_width(attrs);
                table.property.width = TableWidth{width, type};
                break;
            }
            case XMLElement::TblInd: {
                const auto [width, type] = read_width(attrs);
                // The type read from the element is dropped and Dxa is stored; the width is
                // clamped to 32 bits.
                table.property.indent = TableIndent{saturate_i32(width), WidthType::Dxa};
                break;
            }
            case XMLElement::GridCol: {
                const auto [width, type] = read_width(attrs);
                // A negative width such as -5 would wrap to a huge size_t, so it is stored as 0.
                // The column still gets its entry, which keeps later columns at their positions.
                table.grid.push_back(width < 0 ? 0 : static_cast<std::size_t>(width));
                break;
            }
            default: break;
        }
    }
    // Rows and cells keep their own flags; the table's is false whatever they hold.
    table.has_numbering = false;
    return table;
}

}  // namespace veltro::docx::reader
