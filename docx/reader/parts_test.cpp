/*
 * Runs the reader's functions on small XML fragments written inline and compares the resulting
 * model field by field. Helpers wrap a fragment in the elements around it and pull out the piece
 * under test, so a test spells out just the markup it is about. Broken input goes through
 * failure_of, whose result is compared with error text in the form debug_text builds, so a change
 * to that wording breaks these tests too. The tests share no state and need no order. Much of what
 * they pin down is leniency: which bad or missing values fail the read and which turn into a
 * default.
 */
#include <gtest/gtest.h>

#include "docx/reader/fragment_test_util.h"
#include "docx/reader/relationships.h"

namespace veltro::docx::reader {
namespace {

using testing::document_xml;
using testing::failure_of;
using testing::kWordNs;

Document document_of(const std::string& body) { return read_document(document_xml(body)); }

// The size check alone does not stop the helper. On an empty body at(0) throws, and std::get
// throws when the child is not a table, so a misread ends the calling test instead of running on
// with a bad object. The table is returned by value because the document dies here.
DocxTable table_of(const std::string& inner) {
    const Document d = document_of("<w:tbl>" + inner + "</w:tbl>");
    EXPECT_EQ(d.children.size(), 1u);
    return std::get<DocxTable>(d.children.at(0).variant());
}

// The result is copied out of a temporary table. The indexes are unchecked, so this relies on the
// reader keeping the one row and its one cell.
TableCellProperty cell_property_of(const std::string& tcpr) {
    return table_of("<w:tr><w:tc><w:tcPr>" + tcpr + "</w:tcPr><w:p/></w:tc></w:tr>").rows[0].cells[0].property;
}

// The root name comes without its prefix, and kWordNs stands inside the start tag, so the root
// element itself carries the declaration.
std::string part(const std::string& root, const std::string& inner) {
    return "<w:" + root + " " + kWordNs + ">" + inner + "</w:" + root + ">";
}

TEST(ReadDocument, BodyChildren) {
    EXPECT_TRUE(document_of("").children.empty());
    // The five children are the first paragraph, the paragraph, table and paragraph inside the
    // sdt, and the last paragraph. The sdt is unwrapped in place and the bookmarks add nothing,
    // which puts the table at index 2.
    const Document d = document_of(
        "<w:bookmarkStart w:id=\"0\" w:name=\"a\"/><w:p/><w:sdt><w:sdtContent><w:p/><w:tbl/><w:p/></w:sdtContent>"
        "</w:sdt><w:bookmarkEnd w:id=\"0\"/><w:p/>");
    ASSERT_EQ(d.children.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<DocxTable>(d.children[2].variant()));
    EXPECT_EQ(std::get<DocxTable>(d.children[2].variant()), new_table({}));
    // Markup cut off in the middle and text with no root at all give the same failure.
    EXPECT_EQ(failure_of([] { read_document("<w:document><w:body><w:p>"); }), "XMLReadError");
    EXPECT_EQ(failure_of([] { read_document(""); }), "XMLReadError");
}

TEST(ReadDocument, NumberingFlagFromBodyParagraphsOnly) {
    const std::string numbered = "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:p>";
    EXPECT_TRUE(document_of(numbered).has_numbering);
    // The same paragraph inside a cell leaves the flag down, so a false has_numbering does not
    // mean that the document is free of lists.
    EXPECT_FALSE(document_of("<w:tbl><w:tr><w:tc>" + numbered + "</w:tc></w:tr></w:tbl>").has_numbering);
}

TEST(ReadDocument, SectionPropertyOfTheBodyIsKept) {
    // The first sectPr belongs to a paragraph and has a page of 1 by 2. It must not reach the
    // document's section, which takes 16838 by 11906 from the sectPr that is a direct child of the
    // body.
    const Document d = document_of(
        "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"1\" w:h=\"2\"/></w:sectPr></w:pPr></w:p>"
        "<w:sectPr><w:headerReference r:id=\"rId1\"/><w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>"
        "<w:pgMar w:top=\"1440\" w:right=\"1000\" w:bottom=\"1440\" w:left=\"1000\" w:header=\"708\" "
        "w:footer=\"708\" w:gutter=\"0\"/><w:cols w:space=\"708\"/><w:docGrid w:linePitch=\"312\"/></w:sectPr>");
    EXPECT_EQ(d.section_property.page_size, (PageSize{16838, 11906}));
    EXPECT_EQ(d.section_property.page_margin, (PageMargin{1440, 1000, 1440, 1000, 708, 708, 0}));
    // Despite its name, this field holds the w:space of the cols element, here 708, and not a
    // number of columns.
    EXPECT_EQ(d.section_property.columns, 708u);
    EXPECT_EQ(d.section_property.doc_grid.line_pitch, 312u);
    // A body without a sectPr gets a default section instead of a failure.
    EXPECT_EQ(document_of("<w:p/>").section_property, SectionProperty{});
}

TEST(ReadTable, PropertiesAndGrid) {
    const DocxTable t = table_of(
        "<w:tblPr><w:jc w:val=\"center\"/><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblInd w:w=\"360\" w:type=\"pct\"/>"
        "<w:tblBorders><w:top w:val=\"double\"/></w:tblBorders><w:tblCellMar><w:left w:w=\"0\"/></w:tblCellMar>"
        "</w:tblPr><w:tblGrid><w:gridCol w:w=\"1440.7\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>");
    EXPECT_EQ(t.property.justification, "center");
    EXPECT_EQ(t.property.width, (TableWidth{5000, WidthType::Pct}));
    // The width keeps its pct type, but the indent comes out as Dxa although the markup says pct;
    // just the number 360 is taken over.
    EXPECT_EQ(t.property.indent, (TableIndent{360, WidthType::Dxa}));
    // A double top edge in tblBorders changes nothing: the table still has the default borders.
    EXPECT_EQ(t.property.borders, default_table_borders());
    EXPECT_EQ(t.property.cell_margins, TableCellMargins{});
    // Grid widths are parsed as floating point and then cut, not rounded: 1440.7 gives 1440. This
    // is why a bad width below fails with a float error and not an integer one.
    EXPECT_EQ(t.grid, (std::vector<std::size_t>{1440, 2000}));
    // The direction-neutral names are stored as sides, start as left and end as right. A value
    // outside the accepted set, such as both, fails the whole read.
    EXPECT_EQ(table_of("<w:tblPr><w:jc w:val=\"start\"/></w:tblPr>").property.justification, "left");
    EXPECT_EQ(table_of("<w:tblPr><w:jc w:val=\"end\"/></w:tblPr>").property.justification, "right");
    EXPECT_EQ(failure_of([] { table_of("<w:tblPr><w:jc w:val=\"both\"/></w:tblPr>"); }), "TypeError(FromStrError)");
    EXPECT_EQ(failure_of([] { table_of("<w:tblGrid><w:gridCol w:w=\"x\"/></w:tblGrid>"); }),
              "NumFloatError(ParseFloatError { kind: Invalid })");
}

TEST(ReadTable, CellProperties) {
    EXPECT_EQ(cell_property_of("<w:tcW w:w=\"2400\" w:type=\"dxa\"/>").width, (TableWidth{2400, WidthType::Dxa}));
    // A fractional cell width is not cut as a grid column's is: 24.5 becomes 0, without a failure,
    // and the type is still kept.
    EXPECT_EQ(cell_property_of("<w:tcW w:w=\"24.5\" w:type=\"dxa\"/>").width, (TableWidth{0, WidthType::Dxa}));
    // Number and type are read independently. Without a type the 10 stays and the type is Auto;
    // without a number the width is 0, and nil counts as an unsupported type.
    EXPECT_EQ(cell_property_of("<w:tcW w:w=\"10\"/>").width, (TableWidth{10, WidthType::Auto}));
    EXPECT_EQ(cell_property_of("<w:tcW w:type=\"nil\"/>").width, (TableWidth{0, WidthType::Unsupported}));
    // A vMerge without a value means continue. Values are matched by exact case, so Restart with a
    // capital is unsupported and does not start a merge.
    EXPECT_EQ(cell_property_of("<w:vMerge/>").vertical_merge, VMergeType::Continue);
    EXPECT_EQ(cell_property_of("<w:vMerge w:val=\"restart\"/>").vertical_merge, VMergeType::Restart);
    EXPECT_EQ(cell_property_of("<w:vMerge w:val=\"Restart\"/>").vertical_merge, VMergeType::Unsupported);
    EXPECT_EQ(cell_property_of("<w:vAlign w:val=\"center\"/>").vertical_align, VAlignType::Center);
    EXPECT_EQ(cell_property_of("<w:vAlign w:val=\"both\"/>").vertical_align, VAlignType::Unsupported);
    // Unlike vMerge, a vAlign without a value leaves the property unset, which differs from
    // Unsupported for a value that is not known.
    EXPECT_FALSE(cell_property_of("<w:vAlign/>").vertical_align.has_value());
    EXPECT_EQ(cell_property_of("<w:gridSpan w:val=\"3\"/>").grid_span, 3u);
    // A bad span fails the read, whereas a bad tcW width above quietly becomes 0.
    EXPECT_EQ(failure_of([] { cell_property_of("<w:gridSpan w:val=\"x\"/>"); }),
              "NumError(ParseIntError { kind: InvalidDigit })");
    // A cell's fill leaves no trace: the property still equals a default one.
    EXPECT_EQ(cell_property_of("<w:shd w:fill=\"FF0000\"/>"), TableCellProperty{});
    const TableCellProperty borders = cell_property_of(
        "<w:tcBorders><w:top w:val=\"double\" w:sz=\"12\" w:space=\"4\" w:color=\"FF0000\"/><w:left/>"
        "<w:start w:val=\"single\"/><w:top w:val=\"dotted\"/><w:insideV w:val=\"wave\"/></w:tcBorders>");
    ASSERT_TRUE(borders.borders.has_value());
    // The second top replaces the first as a whole. Nothing is merged, so size 12, space 4 and the
    // red colour are gone, and the dotted border has the defaults 2, 0 and 000000.
    EXPECT_EQ(borders.borders->top, (Border{BorderPosition::Top, BorderType::Dotted, 2, 0, "000000"}));
    EXPECT_EQ(borders.borders->left, (Border{BorderPosition::Left, BorderType::Single, 2, 0, "000000"}));
    // An edge style the reader does not know, here wave, falls back to Single instead of failing
    // or dropping the edge. Bad numbers are treated more strictly, as the space of -1 below shows.
    EXPECT_EQ(borders.borders->inside_v, (Border{BorderPosition::InsideV, BorderType::Single, 2, 0, "000000"}));
    EXPECT_FALSE(borders.borders->right.has_value());
    EXPECT_EQ(failure_of([] { cell_property_of("<w:tcBorders><w:top w:space=\"-1\"/></w:tcBorders>"); }),
              "NumError(ParseIntError { kind: InvalidDigit })");
}

// Grid columns a row leaves empty before its first cell; a value that is
// not a number is passed over.
TEST(ReadTable, GridColumnsBeforeARow) {
    // The rows cover a value of 2, no row properties, and a value that is not a number. The last
    // gives 0 where a bad gridSpan would fail, and it counts as a row although it has no cells.
    const DocxTable t = table_of(
        "<w:tr><w:trPr><w:gridBefore w:val=\"2\"/><w:wBefore w:w=\"800\" w:type=\"dxa\"/></w:trPr><w:tc><w:p/></w:tc>"
        "</w:tr><w:tr><w:tc><w:p/></w:tc></w:tr><w:tr><w:trPr><w:gridBefore w:val=\"x\"/></w:trPr></w:tr>");
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0].grid_before, 2u);
    EXPECT_EQ(t.rows[0].cells.size(), 1u);
    EXPECT_EQ(t.rows[1].grid_before, 0u);
    EXPECT_EQ(t.rows[2].grid_before, 0u);
}

TEST(ReadTable, NestedTablesStayTables) {
    const Document d = document_of(
        "<w:tbl><w:tr><w:tc><w:p/><w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p/></w:tc>"
        "<w:tc><w:p/></w:tc></w:tr></w:tbl><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr><w:tr><w:tc><w:p/></w:tc></w:tr>"
        "</w:tbl><w:p/>");
    ASSERT_EQ(d.children.size(), 2u);
    const auto& outer = std::get<DocxTable>(d.children[0].variant());
    ASSERT_EQ(outer.rows.size(), 2u);
    ASSERT_EQ(outer.rows[0].cells.size(), 2u);
    const auto& cell = outer.rows[0].cells[0];
    // The span of 2 sits in a cell of the inner table. Finding it here would mean that properties
    // leak from a nested table to the cell around it.
    EXPECT_FALSE(cell.property.grid_span.has_value());
    // The nested table keeps its place between the two paragraphs, hence index 1 below.
    ASSERT_EQ(cell.children.size(), 3u);
    const auto& inner = std::get<DocxTable>(cell.children[1].variant());
    ASSERT_EQ(inner.rows.size(), 1u);
    EXPECT_EQ(inner.rows[0].cells.size(), 2u);
    EXPECT_EQ(inner.rows[0].cells[0].property.grid_span, 2u);
}

TEST(ReadTable, DeepNestingIsFlattenedNotOverflowed) {
    std::string body;
    // Each round opens three elements, so the paragraph lies 6000 elements deep inside the tables.
    // A reader that recursed without a bound could exhaust the stack and take down the test
    // process, so getting back at all is half of what is tested. The other half is that the body
    // still has one child.
    for (int i = 0; i < 2000; ++i) body += "<w:tbl><w:tr><w:tc>";
    body += "<w:p><w:r><w:t>deep</w:t></w:r></w:p>";
    for (int i = 0; i < 2000; ++i) body += "</w:tc></w:tr></w:tbl>";
    const Document d = document_of(body);
    EXPECT_EQ(d.children.size(), 1u);
}

TEST(ReadStyles, DefaultsAndStyles) {
    // docDefaults comes after the styles on purpose: the defaults must be found wherever they
    // stand in the part.
    const Styles s = read_styles(part(
        "styles",
        "<w:latentStyles><w:lsdException w:name=\"Normal\"/></w:latentStyles>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
        "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Body\"/><w:qFormat/>"
        "<w:pPr><w:jc w:val=\"center\"/><w:rPr><w:i/></w:rPr></w:pPr><w:rPr><w:b/></w:rPr></w:style>"
        "<w:style w:styleId=\"X\"/><w:style w:type=\"list\" w:styleId=\"X\"/>"
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"20\"/></w:rPr></w:rPrDefault>"
        "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\"/></w:pPr></w:pPrDefault></w:docDefaults>"));
    EXPECT_EQ(s.doc_defaults.run_property.size, 20u);
    EXPECT_EQ(s.doc_defaults.paragraph_property.spacing, (Spacing{std::nullopt, 160}));
    // The name in latentStyles makes no style. Two styles share the id X and both are kept, so ids
    // in this list are not unique.
    ASSERT_EQ(s.styles.size(), 3u);
    const Style& h = s.styles[0];
    EXPECT_EQ(h.style_id, "Heading1");
    EXPECT_EQ(h.name, "heading 1");
    EXPECT_EQ(h.based_on, "Normal");
    EXPECT_EQ(h.next, "Body");
    EXPECT_EQ(h.paragraph_property.justification, "center");
    EXPECT_EQ(h.run_property.bold, true);
    // The italic sits in the rPr inside the style's pPr, which is separate from the style's own
    // rPr. Just the latter, with its bold, feeds run_property.
    EXPECT_FALSE(h.run_property.italic.has_value());
    // A style with nothing but an id is read as a paragraph style with an empty name and Normal as
    // its next style. A type that is given but not handled, such as list, becomes Unsupported
    // instead of falling back to Paragraph.
    EXPECT_EQ(s.styles[1].style_type, StyleType::Paragraph);
    EXPECT_EQ(s.styles[1].name, "");
    EXPECT_EQ(s.styles[1].next, "Normal");
    EXPECT_EQ(s.styles[2].style_type, StyleType::Unsupported);
    EXPECT_TRUE(read_styles(part("styles", "")).styles.empty());
}

TEST(ReadStyles, OnlyTheStylesOwnProperties) {
    // The jc, shd and rPr here have the same names as paragraph and run properties but lie inside
    // table, cell and first-row formatting. A search by name at any depth would wrongly centre,
    // shade or embolden the style itself.
    const Styles s = read_styles(part(
        "styles",
        "<w:style w:type=\"table\" w:styleId=\"Grid\"><w:name w:val=\"Grid\"/><w:tblPr><w:jc w:val=\"center\"/>"
        "</w:tblPr><w:tcPr><w:shd w:fill=\"EEEEEE\"/></w:tcPr><w:tblStylePr w:type=\"firstRow\"><w:rPr><w:b/>"
        "</w:rPr></w:tblStylePr></w:style>"));
    const Style& grid = s.styles.at(0);
    EXPECT_FALSE(grid.paragraph_property.justification.has_value());
    EXPECT_FALSE(grid.paragraph_property.shading.has_value());
    EXPECT_FALSE(grid.run_property.bold.has_value());
}

TEST(ReadStyles, Failures) {
    // A style may lack a name element, but one that is present must have a value.
    EXPECT_EQ(failure_of([] { read_styles(part("styles", "<w:style><w:name/></w:style>")); }), "XMLReadError");
    EXPECT_EQ(failure_of([] { read_styles(part("styles", "<w:style><w:pPr><w:ind w:left=\"abc\"/></w:pPr></w:style>")); }),
              "NumError(ParseIntError { kind: InvalidDigit })");
    EXPECT_EQ(failure_of([] { read_styles("<w:styles><w:style>"); }), "XMLReadError");
}

TEST(ReadNumbering, LevelsAndInstances) {
    const Numberings n = read_numberings(part(
        "numbering",
        "<w:abstractNum w:abstractNumId=\"+4\"><w:multiLevelType w:val=\"hybridMultilevel\"/>"
        "<w:lvl w:ilvl=\"2\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/><w:suff w:val=\"space\"/>"
        "<w:lvlText w:val=\"\xE2\x80\xA2\"/><w:lvlJc w:val=\"center\"/><w:pPr><w:ind w:left=\"2160\" "
        "w:hanging=\"360\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Symbol\"/></w:rPr></w:lvl><w:lvl/>"
        "<w:styleLink w:val=\"L\"/></w:abstractNum>"
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"4\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride "
        "w:val=\"5\"/><w:lvl w:ilvl=\"0\"><w:start w:val=\"9\"/></w:lvl></w:lvlOverride></w:num><w:num/>"));
    // The abstract id is written as +4 and read as 4, so a leading plus is accepted and the
    // reference from num still matches.
    ASSERT_EQ(n.abstract_numberings.size(), 1u);
    const auto& a = n.abstract_numberings[0];
    EXPECT_EQ(a.id, 4u);
    EXPECT_EQ(a.style_link, "L");
    ASSERT_EQ(a.levels.size(), 2u);
    const Level& l = a.levels[0];
    // The level number comes from w:ilvl and not from the position: the first entry in the list is
    // level 2. Code looking for a level must compare this field, not index the vector.
    EXPECT_EQ(l.level, 2u);
    EXPECT_EQ(l.start, 1u);
    EXPECT_EQ(l.format, "bullet");
    EXPECT_EQ(l.text, "\xE2\x80\xA2");
    EXPECT_EQ(l.jc, "center");
    // The suff element in the markup does not fill this field.
    EXPECT_FALSE(l.suffix.has_value());
    EXPECT_EQ(l.paragraph_property.indent, (Indent{2160, std::nullopt, std::nullopt, Hanging{360}}));
    // A bare lvl is accepted and gets level 0, start 0, decimal format, empty text and left
    // alignment.
    const Level& empty = a.levels[1];
    EXPECT_EQ(empty.level, 0u);
    EXPECT_EQ(empty.start, 0u);
    EXPECT_EQ(empty.format, "decimal");
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(empty.jc, "left");
    ASSERT_EQ(n.numberings.size(), 2u);
    EXPECT_EQ(n.numberings[0].id, 1u);
    EXPECT_EQ(n.numberings[0].abstract_num_id, 4u);
    // The override takes its start from startOverride, which is 5. The start of 9 in the full lvl
    // beside it is not used.
    EXPECT_EQ(n.numberings[0].level_overrides, (std::vector<LevelOverride>{{0, 5}}));
    // A num without any content is still kept, with abstract id 0.
    EXPECT_EQ(n.numberings[1].abstract_num_id, 0u);
}

TEST(ReadNumbering, Failures) {
    struct Case {
        const char* inner;
        const char* expected;
    };
    // Numbers here are unsigned integers, so -1 fails on its minus sign as an invalid digit and
    // not as an overflow, and 3.0 fails on its point. The last two cases lack a required
    // attribute, which is an XMLReadError, although a bare lvl or num is accepted above.
    const std::vector<Case> cases = {
        {"<w:abstractNum w:abstractNumId=\"-1\"/>", "NumError(ParseIntError { kind: InvalidDigit })"},
        {"<w:abstractNum w:abstractNumId=\"\"/>", "NumError(ParseIntError { kind: Empty })"},
        {"<w:abstractNum><w:lvl w:ilvl=\"x\"/></w:abstractNum>", "NumError(ParseIntError { kind: InvalidDigit })"},
        {"<w:abstractNum><w:lvl><w:start w:val=\"3.0\"/></w:lvl></w:abstractNum>",
         "NumError(ParseIntError { kind: InvalidDigit })"},
        {"<w:num><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"a\"/></w:lvlOverride></w:num>",
         "NumError(ParseIntError { kind: InvalidDigit })"},
        {"<w:num><w:lvlOverride/></w:num>", "XMLReadError"},
        {"<w:abstractNum><w:styleLink/></w:abstractNum>", "XMLReadError"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of([&] { read_numberings(part("numbering", c.inner)); }), c.expected) << c.inner;
    }
    // The level of an override is found by name, whatever comes first.
    const Numberings n = read_numberings(part("numbering", "<w:num><w:lvlOverride w:x=\"a\" w:ilvl=\"1\"/></w:num>"));
    EXPECT_EQ(n.numberings.at(0).level_overrides.at(0).level, 1u);
}

// Returns a copy that lives until the end of the expression using it. A reference into the result
// must not be kept beyond that.
std::vector<DocumentChild> note_content(const std::vector<Footnote>& notes, std::size_t i) { return notes.at(i).content; }

TEST(ReadNotes, IdsAndFirstRunCleanUp) {
    const std::vector<Footnote> notes = read_footnotes(part(
        "footnotes",
        "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p/></w:footnote><w:footnote w:id=\"0\"><w:p/></w:footnote>"
        "<w:footnote><w:p/></w:footnote>"
        "<w:footnote w:id=\"+1\"><w:p><w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr>"
        "<w:footnoteRef/></w:r><w:r><w:t>one</w:t></w:r></w:p></w:footnote>"
        "<w:footnote w:id=\"2\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t> 12 </w:t></w:r>"
        "<w:r><w:t>two</w:t></w:r></w:p></w:footnote>"
        "<w:footnote w:id=\"3\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t>1234</w:t></w:r>"
        "</w:p></w:footnote>"
        "<w:footnote w:id=\"4\"><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl></w:footnote>"));
    // Seven footnotes go in and four come out. Those with id -1, id 0 or no id are dropped without
    // a failure, so positions in the list do not follow the part.
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].id, 1u);
    // The first run, which holds just the note's own mark, is removed and the run with the text
    // stays. In the next note a superscript 12 with blanks around it is taken for such a mark too.
    EXPECT_EQ(std::get<Paragraph>(notes[0].content[0].variant()).children.size(), 1u);
    EXPECT_EQ(std::get<Paragraph>(notes[1].content[0].variant()).children.size(), 1u);
    // Here a count of 1 means that nothing was removed: the superscript 1234 is kept as text.
    EXPECT_EQ(std::get<Paragraph>(notes[2].content[0].variant()).children.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DocxTable>(note_content(notes, 3).at(0).variant()));

    const std::vector<Endnote> endnotes = read_endnotes(part(
        "endnotes",
        "<w:endnote w:id=\"1\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t>1</w:t></w:r>"
        "</w:p></w:endnote>"));
    // The same superscript run in an endnote stays.
    EXPECT_EQ(std::get<Paragraph>(endnotes.at(0).content[0].variant()).children.size(), 1u);

    // A blank before the number is not trimmed but fails as an invalid digit, unlike the leading
    // plus accepted above.
    for (const char* bad : {"1.5", " 1", "a"}) {
        EXPECT_EQ(failure_of([&] { read_footnotes(part("footnotes", std::string("<w:footnote w:id=\"") + bad + "\"/>")); }),
                  "NumError(ParseIntError { kind: InvalidDigit })");
    }
    // Ids are parsed as signed 32-bit numbers before the small ones are dropped. The limit is
    // 2147483647, so one more overflows, and likewise one below -2147483648. An id of -1 is
    // skipped, but one out of range fails the read.
    EXPECT_EQ(failure_of([] { read_footnotes(part("footnotes", "<w:footnote w:id=\"2147483648\"/>")); }),
              "NumError(ParseIntError { kind: PosOverflow })");
    EXPECT_EQ(failure_of([] { read_footnotes(part("footnotes", "<w:footnote w:id=\"-2147483649\"/>")); }),
              "NumError(ParseIntError { kind: NegOverflow })");
    EXPECT_EQ(failure_of([] { read_footnotes("<w:footnotes><w:footnote w:id=\"1\"><w:p>"); }), "XMLReadError");
}

TEST(Relationships, PathsAndTargets) {
    // The _rels folder goes between the part's folder and its file name. A leading slash is
    // dropped and backslashes count as slashes, so different spellings of one part give one path.
    EXPECT_EQ(rels_path_for_part("word/document.xml"), "word/_rels/document.xml.rels");
    EXPECT_EQ(rels_path_for_part("document.xml"), "_rels/document.xml.rels");
    EXPECT_EQ(rels_path_for_part("/word/document.xml"), "word/_rels/document.xml.rels");
    EXPECT_EQ(rels_path_for_part("word\\footnotes.xml"), "word/_rels/footnotes.xml.rels");
    // Part names without the usual extension keep their whole name.
    EXPECT_EQ(rels_path_for_part("word/notes"), "word/_rels/notes.rels");
    EXPECT_EQ(rels_path_for_part("a.b.c"), "_rels/a.b.c.rels");
    // None of these ends in a usable file name, so there is no path to build; the last segment may
    // not be two dots either.
    for (const char* bad : {"", "/", "word/", "word/.."}) {
        EXPECT_EQ(failure_of([&] { rels_path_for_part(bad); }), "DocumentRelsNotFoundError") << bad;
    }
    // A target is relative to the folder of the part that refers to it, while a leading slash
    // starts at the package root. For ../customXml/item1.xml the base folder is word, the two dots
    // remove it, and customXml/item1.xml remains.
    EXPECT_EQ(resolve_part_target("word/document.xml", "styles.xml"), "word/styles.xml");
    EXPECT_EQ(resolve_part_target("word/document.xml", "/word/styles.xml"), "word/styles.xml");
    EXPECT_EQ(resolve_part_target("word/document.xml", "../customXml/item1.xml"), "customXml/item1.xml");
    EXPECT_EQ(resolve_part_target("word/document.xml", "./media/image1.png"), "word/media/image1.png");
    EXPECT_EQ(resolve_part_target("doc.xml", "media\\a.png"), "media/a.png");
    // An empty source stands for the package itself, so the target is taken from the root.
    EXPECT_EQ(resolve_part_target("", "word/document.xml"), "word/document.xml");
}

TEST(Relationships, ReadAndFind) {
    const std::string xml = testing::rels_xml(
        testing::rel("rId1", "styles", "a.xml") + testing::rel("rId2", "styles", "b.xml") +
        "<Other x:Target=\"t\" xmlns:x=\"urn:x\" TargetMode=\"External\"><Relationship Id=\"deep\"/></Other>");
    const auto rels = read_relationships(xml);
    // Direct children of the root count whatever their element name, and attributes are found by
    // local name, so x:Target gives t. The Relationship nested inside Other is not read, as the
    // search for deep confirms.
    ASSERT_EQ(rels.size(), 3u);
    EXPECT_EQ(rels[0].id, "rId1");
    EXPECT_EQ(rels[2].target, "t");
    EXPECT_TRUE(rels[2].external);
    EXPECT_EQ(rels[2].type, "");
    // Two relationships share this type and the last one wins, whereas a search by id gives the
    // first match.
    EXPECT_EQ(find_rel_by_type(rels, std::string(kStylesRel))->target, "b.xml");
    EXPECT_EQ(find_rel_by_id(rels, "rId1")->target, "a.xml");
    EXPECT_EQ(find_rel_by_id(rels, "deep"), nullptr);
    EXPECT_EQ(failure_of([] { read_relationships("<Relationships>"); }), "XMLReadError");

    // The index answers as the search does: the first of two with one id,
    // none for an id that is missing or empty.
    const auto twice = read_relationships(testing::rels_xml(
        testing::rel("rId1", "image", "a.png") + testing::rel("rId2", "image", "b.png") +
        testing::rel("rId1", "image", "c.png") + testing::rel("", "image", "d.png")));
    const RelationshipIndex index(twice);
    for (const char* id : {"rId1", "rId2", "rId3", "", "rid1"}) {
        // This compares pointers and not contents, so the index must lead to the very elements of
        // the vector it was built from. The vector therefore has to outlive the index and must not
        // be changed meanwhile.
        EXPECT_EQ(index.find(id), find_rel_by_id(twice, id)) << id;
    }
    EXPECT_EQ(index.find("rId1")->target, "a.png");
}

TEST(ContentTypes, ReadsWhatItCan) {
    // The text breaks off inside the third entry. The two complete entries are kept and nothing is
    // raised, unlike the other readers, which fail on cut-off markup.
    const ContentTypes types = parse_content_types(
        "<Types><Default Extension=\"png\" ContentType=\"image/png\"/><Override PartName=\"/word/document.xml\" "
        "ContentType=\"main\"/><Override PartName=\"/x\" Content");
    EXPECT_EQ(types.types.size(), 2u);
    // Extensions and part names share one map. The leading slash of a part name keeps the two
    // sorts of key apart.
    EXPECT_EQ(types.types.at("png"), "image/png");
    EXPECT_EQ(types.types.at("/word/document.xml"), "main");
}

}  // namespace
}  // namespace veltro::docx::reader
