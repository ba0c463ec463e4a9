// Golden tests of the part serialisers.
#include "docx/serialise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "common/error.h"
#include "docx/xml_builder.h"

namespace veltro::docx {
namespace {

using DRun = docx::Run;

// Joins the parts with a newline between them and none at the end, so expected text can be laid
// out one output line per string. A part may itself be made of adjacent literals, which the
// language joins without a newline.
std::string lines(std::initializer_list<const char*> parts) {
    std::string out;
    for (const char* p : parts) {
        // The test looks at the text so far, not at the position, so empty parts at the start add
        // neither text nor a newline.
        if (!out.empty()) out += '\n';
        out += p;
    }
    return out;
}

// Pins how plain text is written: special characters escaped, space marked as preserve, and an
// empty w:rPr for a run with default properties.
TEST(SerialiseRuns, TextRun) {
    DRun run = add_text(DRun{}, "a&b");
    EXPECT_EQ(build_run(run), "<w:r><w:rPr /><w:t xml:space=\"preserve\">a&amp;b</w:t></w:r>");
    // Clearing the flag must change nothing, since the writer states preserve for any text. The
    // same string is therefore expected twice.
    std::get<Text>(run.children[0]).preserve_space = false;
    EXPECT_EQ(build_run(run), "<w:r><w:rPr /><w:t xml:space=\"preserve\">a&amp;b</w:t></w:r>");
    // Empty text keeps separate start and end tags, unlike elements without content, which close
    // themselves.
    EXPECT_EQ(build_text(Text{"", false}), "<w:t xml:space=\"preserve\"></w:t>");
    // A carriage return followed by a line feed comes out as one escaped line feed, not as two
    // characters.
    EXPECT_EQ(build_text(Text{"x\r\ny", true}), "<w:t xml:space=\"preserve\">x&#xA;y</w:t>");
}

// One child of each simple kind, to show that children keep their stored order and are written
// side by side without line breaks. The less-than sign in the deleted text checks that w:delText
// is escaped like w:t.
TEST(SerialiseRuns, RunChildren) {
    DRun run;
    run.children = {Tab{}, Break{BreakType::Page}, DeleteText{"d<", true}, FootnoteReference{3}, EndnoteReference{4}};
    EXPECT_EQ(build_run(run),
              "<w:r><w:rPr /><w:tab /><w:br w:type=\"page\" /><w:delText xml:space=\"preserve\">d&lt;</w:delText>"
              "<w:footnoteReference w:id=\"3\" /><w:endnoteReference w:id=\"4\" /></w:r>");
    // The single break goes through build_break, which shares its text table with put_run.
    // Unsupported is not an error: it is written out under that name.
    EXPECT_EQ(build_break(BreakType::TextWrapping), "<w:br w:type=\"textWrapping\" />");
    EXPECT_EQ(build_break(BreakType::Unsupported), "<w:br w:type=\"unsupported\" />");
}

// Builds up from single pieces to a paragraph property with many fields. The full strings are
// compared, so both the order of the elements and the defaults for unset fields are fixed here.
TEST(SerialiseRuns, ParagraphPropertyPieces) {
    Indent hanging;
    // Start and end are left unset, and both still appear as 0 because the indent writer states
    // them in any case. Hanging picks the attribute name and 480 is its value.
    hanging.special_indent = Hanging{480};
    ParagraphProperty p;
    p.indent = hanging;
    EXPECT_EQ(build_paragraph_property(p),
              "<w:pPr><w:ind w:left=\"0\" w:right=\"0\" w:hanging=\"480\" /></w:pPr>");
    // The values go in as start, end, start chars and special indent. This is the case with all
    // four attributes, and the negative start has to come through with its sign.
    Indent full{-120, 5, 2, SpecialIndent(FirstLine{360})};
    p.indent = full;
    EXPECT_EQ(build_paragraph_property(p),
              "<w:pPr><w:ind w:left=\"-120\" w:right=\"5\" w:leftChars=\"2\" w:firstLine=\"360\" /></w:pPr>");

    ParagraphProperty s;
    // Just one side is given; the other is expected as 0 and not left out.
    s.spacing = Spacing{240, std::nullopt};
    EXPECT_EQ(build_paragraph_property(s), "<w:pPr><w:spacing w:before=\"240\" w:after=\"0\" /></w:pPr>");

    // Level 0 is a real level, so it must be written. The next check has neither field set and
    // expects the empty element.
    EXPECT_EQ(build_numbering_property(NumberingProperty{5, 0}),
              "<w:numPr><w:numId w:val=\"5\" /><w:ilvl w:val=\"0\" /></w:numPr>");
    EXPECT_EQ(build_numbering_property(NumberingProperty{}), "<w:numPr />");

    // The fields are set in a different order from the one expected: justification first here,
    // last in the output. That shows that the writer's order counts and not the caller's.
    ParagraphProperty order;
    order.justification = "center";
    order.style = "Heading1";
    // The optional needs a value before the arrow on the next line may be used.
    order.run_property = RunProperty{};
    order.run_property->bold = true;
    EXPECT_EQ(build_paragraph_property(order),
              "<w:pPr><w:pStyle w:val=\"Heading1\" /><w:rPr><w:b /></w:rPr><w:jc w:val=\"center\" /></w:pPr>");

    ParagraphProperty all;
    all.style = "S";
    all.numbering_property = NumberingProperty{1, 2};
    all.bidi = true;
    // The middle field, the colour, is unset, so w:color is missing from the expected w:shd while
    // the other two attributes stay.
    all.shading = Shading{"clear", std::nullopt, "EEEEEE"};
    all.contextual_spacing = true;
    ParagraphBorders borders;
    // A new border starts as single, size 2, space 0 and colour 000000, as the table tests show.
    // Only the size is changed, so the expected w:sz is 6 and the rest are defaults.
    Border bottom = new_paragraph_border(BorderPosition::Bottom);
    bottom.size = 6;
    // The set is moved in and the updated one is returned, so the result has to be assigned back.
    borders = set_paragraph_border(std::move(borders), bottom);
    all.borders = borders;
    EXPECT_EQ(build_paragraph_property(all),
              "<w:pPr><w:pStyle w:val=\"S\" /><w:numPr><w:numId w:val=\"1\" /><w:ilvl w:val=\"2\" /></w:numPr>"
              "<w:bidi /><w:shd w:val=\"clear\" w:fill=\"EEEEEE\" /><w:contextualSpacing />"
              "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"0\" w:color=\"000000\" /></w:pBdr></w:pPr>");
    // With nothing set the element is still written, empty.
    EXPECT_EQ(build_paragraph_property(ParagraphProperty{}), "<w:pPr />");
}

// Pins the order and form of the run property elements, from a few fields up to nearly all of
// them, and then the stated false values.
TEST(SerialiseRuns, RunPropertyOrder) {
    RunProperty p;
    // The style is set first but expected last, and the size is set last but expected first.
    p.style = "Strong";
    p.bold = true;
    p.size = 24;
    EXPECT_EQ(build_run_property(p), "<w:rPr><w:sz w:val=\"24\" /><w:b /><w:rStyle w:val=\"Strong\" /></w:rPr>");

    RunProperty hidden;
    // The writer has no element for web_hidden, so a property set holding just that flag looks
    // like an empty one.
    hidden.web_hidden = true;
    EXPECT_EQ(build_run_property(hidden), "<w:rPr />");

    RunProperty all;
    all.style = "C";
    all.size = 20;
    all.size_cs = 21;
    all.color = "FF0000";
    all.highlight = "yellow";
    all.underline = "single";
    all.vert_align = "superscript";
    RunFonts fonts;
    // The ampersand checks escaping inside an attribute. The theme font is set after the plain one
    // and yet comes first, because the table in put_run_fonts lists theme attributes before the
    // others.
    fonts.ascii = "A&B";
    fonts.cs_theme = "minorBidi";
    all.fonts = fonts;
    all.bold = true;
    all.bold_cs = true;
    all.italic = true;
    all.italic_cs = true;
    all.strike = true;
    all.vanish = true;
    all.rtl = true;
    EXPECT_EQ(build_run_property(all),
              "<w:rPr><w:sz w:val=\"20\" /><w:szCs w:val=\"21\" /><w:color w:val=\"FF0000\" /><w:b /><w:bCs />"
              "<w:i /><w:iCs /><w:strike /><w:highlight w:val=\"yellow\" /><w:u w:val=\"single\" /><w:vanish />"
              "<w:rStyle w:val=\"C\" /><w:vertAlign w:val=\"superscript\" />"
              "<w:rFonts w:cstheme=\"minorBidi\" w:ascii=\"A&amp;B\" /><w:rtl /></w:rPr>");

    // A stated false never writes the bare toggle, which would switch it on.
    RunProperty off;
    // Four toggles, each stated as false, must all appear with the value 0. Leaving them out would
    // mean not stated, which is a different thing from off.
    off.bold = false;
    off.italic = false;
    off.strike = false;
    off.rtl = false;
    EXPECT_EQ(build_run_property(off),
              "<w:rPr><w:b w:val=\"0\" /><w:i w:val=\"0\" /><w:strike w:val=\"0\" /><w:rtl w:val=\"0\" /></w:rPr>");
    EXPECT_EQ(build_run_fonts(RunFonts{}), "<w:rFonts />");
}

// Covers the two ways to have no loaded picture, and expects the same empty frame for both.
TEST(SerialiseDrawing, EmptyFrames) {
    const std::string empty = lines({"<w:drawing>", "  <wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" />",
                                     "</w:drawing>"});
    EXPECT_EQ(build_drawing(Drawing{}), empty);
    Drawing reference;
    // A PictureReference is the other alternative of Picture. It counts as present in the
    // optional, so this goes past the first check in put_drawing and fails at the variant check.
    reference.picture = Picture(PictureReference{"rId9", "x"});
    EXPECT_EQ(build_drawing(reference), empty);
}

// Compares a whole drawing, byte for byte, with a picture, a title and a link. The name, the title
// and the size are chosen so that escaping and the pixel conversion show up in the output.
TEST(SerialiseDrawing, LoadedPictureWithLink) {
    // The quote and the less-than sign in the name must be escaped in pic:cNvPr. The size of 560
    // by 315 pixels becomes 5334000 by 3000375 at 9525 per pixel, and is expected twice: in the
    // frame extent and in the picture's own transform.
    Drawing drawing = set_drawing_picture(Drawing{}, new_picture("PNG", "png", "n\"<", 560, 315));
    // The number is set by hand here. It has to turn up in two places, as the id 12 on wp:docPr
    // and inside rIdImage12 on a:blip.
    std::get<LoadedPicture>(*drawing.picture).number = 12;
    // The description stays unset, so an empty descr is expected beside the escaped title.
    drawing.title = "T&'";
    drawing.hyperlink_id = "rIdHyperlink1";
    // Two literals in the middle, for a:graphicData and pic:pic, have no comma between them and so
    // form one line. From there the indentation starts again at zero, since the picture is
    // inserted as a piece of its own, and it returns to the outer depth after the closing pic:pic.
    const std::string expected = lines({
        "<w:drawing>",
        "  <wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">",
        "    <wp:extent cx=\"5334000\" cy=\"3000375\" />",
        "    <wp:effectExtent b=\"0\" l=\"0\" r=\"0\" t=\"0\" />",
        "    <wp:docPr id=\"12\" name=\"Figure\" descr=\"\" title=\"T&amp;&apos;\">",
        "      <a:hlinkClick xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" r:id=\"rIdHyperlink1\" />",
        "    </wp:docPr>",
        "    <wp:cNvGraphicFramePr>",
        "      <a:graphicFrameLocks xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" noChangeAspect=\"1\" />",
        "    </wp:cNvGraphicFramePr>",
        "    <a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">",
        "      <a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">",
        "  <pic:nvPicPr>",
        "    <pic:cNvPr id=\"0\" name=\"n&quot;&lt;\" />",
        "    <pic:cNvPicPr>",
        "      <a:picLocks noChangeAspect=\"1\" noChangeArrowheads=\"1\" />",
        "    </pic:cNvPicPr>",
        "  </pic:nvPicPr>",
        "  <pic:blipFill>",
        "    <a:blip r:embed=\"rIdImage12\" />",
        "    <a:srcRect />",
        "    <a:stretch>",
        "      <a:fillRect />",
        "    </a:stretch>",
        "  </pic:blipFill>",
        "  <pic:spPr bwMode=\"auto\">",
        "    <a:xfrm>",
        "      <a:off x=\"0\" y=\"0\" />",
        "      <a:ext cx=\"5334000\" cy=\"3000375\" />",
        "    </a:xfrm>",
        "    <a:prstGeom prst=\"rect\">",
        "      <a:avLst />",
        "    </a:prstGeom>",
        "  </pic:spPr>",
        "</pic:pic></a:graphicData>",
        "    </a:graphic>",
        "  </wp:inline>",
        "</w:drawing>",
    });
    EXPECT_EQ(build_drawing(drawing), expected);

    // Without the link wp:docPr has no child, so it must close itself. The search text ends in the
    // self-closing form to prove that no link element is left inside.
    drawing.hyperlink_id.reset();
    EXPECT_NE(build_drawing(drawing).find("<wp:docPr id=\"12\" name=\"Figure\" descr=\"\" title=\"T&amp;&apos;\" />"),
              std::string::npos);
}

// 500000 pixels times 9525 is 4762500000, above the 32-bit limit of 4294967295. Computed in 32
// bits the product would wrap to 467532704, so the literal below fails if the widening is lost.
TEST(SerialiseDrawing, ExtentsAreComputedIn64Bits) {
    Drawing drawing = set_drawing_picture(Drawing{}, new_picture("", "png", "big", 500000, 1));
    const std::string xml = build_drawing(drawing);
    EXPECT_NE(xml.find("cx=\"4762500000\" cy=\"9525\""), std::string::npos);
}

// Walks through the small pieces that live in or around a paragraph: attributes, formulas, links,
// bookmarks and comments. Mostly it is the edge cases that are fixed, such as empty content and
// absent fields.
TEST(SerialiseParagraphs, ParagraphAndContainers) {
    // Even a paragraph with nothing in it writes its w:pPr.
    EXPECT_EQ(build_paragraph(Paragraph{}), "<w:p><w:pPr /></w:p>");
    Paragraph attributed;
    attributed.attributes = {{"w14:paraId", "1&2"}};
    EXPECT_EQ(build_paragraph(attributed), "<w:p w14:paraId=\"1&amp;2\"><w:pPr /></w:p>");

    // A formula without content keeps its start and end tags. With content, the stored markup goes
    // in as it is: escaping it would break the elements it holds.
    EXPECT_EQ(build_paragraph_child(ParagraphChild(Math{})), "<m:oMath></m:oMath>");
    EXPECT_EQ(build_paragraph_child(ParagraphChild(Math{"<m:r><m:t>x</m:t></m:r>"})),
              "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>");

    // Both ways to address a target are set, to fix that the relationship id comes before the
    // anchor. The next cases set just an anchor and expect no r:id at all.
    Hyperlink both = new_hyperlink({add_text(DRun{}, "x")});
    both.address->relationship_id = "rId5";
    both.address->anchor = "top";
    EXPECT_EQ(build_hyperlink(both),
              "<w:hyperlink r:id=\"rId5\" w:anchor=\"top\"><w:r><w:rPr /><w:t xml:space=\"preserve\">x</w:t>"
              "</w:r></w:hyperlink>");
    // Runs and formulas share one list of children, so a formula added after the run must appear
    // after it, inside the link.
    Hyperlink with_formula = new_hyperlink({add_text(DRun{}, "a")});
    with_formula.children.emplace_back(Math{"<m:r><m:t>x</m:t></m:r>"});
    with_formula.address->anchor = "f";
    EXPECT_EQ(build_hyperlink(with_formula),
              "<w:hyperlink w:anchor=\"f\"><w:r><w:rPr /><w:t xml:space=\"preserve\">a</w:t></w:r>"
              "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></w:hyperlink>");
    // A link without children closes itself but keeps its address.
    Hyperlink empty = new_hyperlink({});
    empty.address->anchor = "a";
    EXPECT_EQ(build_hyperlink(empty), "<w:hyperlink w:anchor=\"a\" />");

    EXPECT_EQ(build_bookmark_start(BookmarkStart{0, "x"}), "<w:bookmarkStart w:id=\"0\" w:name=\"x\" />");
    EXPECT_EQ(build_bookmark_end(BookmarkEnd{0}), "<w:bookmarkEnd w:id=\"0\" />");

    // The range start has an id of its own and also holds a comment with an id. They differ on
    // purpose: the marker must carry 2, its own id, and not the 9 of the comment.
    CommentRangeStart start;
    start.id = 2;
    start.comment->id = 9;
    EXPECT_EQ(build_comment_range_start(start), "<w:commentRangeStart w:id=\"2\" />");
    // The end of a range is more than the end marker: a run with empty properties goes before it
    // and a run with the comment reference after it. Marker and reference have to carry the same
    // id, here 4.
    EXPECT_EQ(build_comment_range_end(CommentRangeEnd{4}),
              lines({"<w:r>", "  <w:rPr />", "</w:r>", "<w:commentRangeEnd w:id=\"4\" />", "<w:r>",
                     "  <w:commentReference w:id=\"4\" />", "</w:r>"}));

    // This comment has no content, and still an empty paragraph is expected inside. Initials are
    // not set and appear as an empty attribute, and the author checks escaping.
    Comment comment;
    comment.id = 9;
    comment.author = "A&B";
    comment.date = "2024-01-01T00:00:00Z";
    EXPECT_EQ(build_comment(comment),
              "<w:comment w:id=\"9\" w:author=\"A&amp;B\" w:date=\"2024-01-01T00:00:00Z\" w:initials=\"\">"
              "<w:p><w:pPr /></w:p></w:comment>");
}

// Pins the layout of a content control and of the check box inside its properties.
TEST(SerialiseParagraphs, CheckBoxTag) {
    StructuredDocumentTag tag;
    tag.property->id = 7;
    tag.property->checkbox = CheckBox{false};
    // The id and the check box are inserted, so they share a line, and the lines inside the check
    // box start from their own indentation. The false state becomes the value 0 on w14:checked;
    // the last check of this test expects 1 for true.
    EXPECT_EQ(build_structured_document_tag(tag),
              lines({"<w:sdt>", "  <w:sdtPr>",
                     "    <w:id w:val=\"7\" /><w14:checkbox>",
                     "  <w14:checked w14:val=\"0\" />",
                     "  <w14:checkedState w14:val=\"2612\" w14:font=\"MS Gothic\" />",
                     "  <w14:uncheckedState w14:val=\"2610\" w14:font=\"MS Gothic\" />",
                     "</w14:checkbox></w:sdtPr>", "  <w:sdtContent />", "</w:sdt>"}));
    // A tag without id or check box keeps both of its parts, properties and content, as empty
    // elements.
    EXPECT_EQ(build_structured_document_tag(StructuredDocumentTag{}),
              lines({"<w:sdt>", "  <w:sdtPr />", "  <w:sdtContent />", "</w:sdt>"}));
    EXPECT_NE(build_checkbox(CheckBox{true}).find("<w14:checked w14:val=\"1\" />"), std::string::npos);
}

// Insertions and deletions draw their ids from one counter, and the ids are given out while
// writing. They belong to the output and not to the nodes, so writing the same paragraph twice
// gives different ids.
TEST(SerialiseParagraphs, RevisionIdsShareOneCounter) {
    Paragraph p;
    p.children.emplace_back(new_insert(add_text(DRun{}, "a")));
    p.children.emplace_back(new_delete(DRun{}));
    p.children.emplace_back(new_insert(DRun{}));
    // Other tests in the same process may have moved the counter, so the expected ids are counted
    // from its present value. It must be read before the first build, which already takes three
    // ids.
    const std::size_t base = revision_counter_value();
    const std::string first = build_paragraph(p);
    const std::string n0 = std::to_string(base), n1 = std::to_string(base + 1), n2 = std::to_string(base + 2);
    EXPECT_NE(first.find("<w:ins w:id=\"" + n0 + "\" w:author=\"unnamed\" w:date=\"1970-01-01T00:00:00Z\">"),
              std::string::npos);
    // The deletion stands between two insertions and takes base + 1, which shows that there is no
    // separate count for deletions.
    EXPECT_NE(first.find("<w:del w:id=\"" + n1 + "\""), std::string::npos);
    EXPECT_NE(first.find("<w:ins w:id=\"" + n2 + "\""), std::string::npos);
    const std::string second = build_paragraph(p);
    EXPECT_NE(second.find("<w:ins w:id=\"" + std::to_string(base + 3) + "\""), std::string::npos);
    // Two builds of three revisions each: the second starts at base + 3 and leaves the counter at
    // base + 6.
    EXPECT_EQ(revision_counter_value(), base + 6);

    // A new mark has a default author and date, seen above. Once cleared they are written as empty
    // attributes; the defaults do not come back.
    Insert anonymous = new_insert(DRun{});
    anonymous.mark->author.clear();
    anonymous.mark->date.clear();
    EXPECT_NE(build_insert(anonymous).find("w:author=\"\" w:date=\"\""), std::string::npos);

    // One insertion can hold several runs, and both texts have to reach the output.
    Insert several = new_insert(add_text(DRun{}, "a"));
    several.runs.push_back(add_text(DRun{}, "b"));
    const std::string xml = build_insert(several);
    EXPECT_NE(xml.find(">a<"), std::string::npos);
    EXPECT_NE(xml.find(">b<"), std::string::npos);
}

// Four threads write the same paragraph at once, each asking for 50 ids. The test passes when the
// 200 ids in the combined output all differ, which needs each id to be taken from the counter in
// one step.
TEST(SerialiseParagraphs, ConcurrentWritersNeverShareRevisionIds) {
    Paragraph p;
    for (int i = 0; i < 50; ++i) p.children.emplace_back(new_insert(DRun{}));
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them. The paragraph is shared, but the threads just read it.
    std::vector<std::string> out(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < out.size(); ++t) threads.emplace_back([&, t] { out[t] = build_paragraph(p); });
    // The output may be read only after all threads are joined.
    for (std::thread& t : threads) t.join();
    std::set<std::string> ids;
    std::size_t total = 0;
    for (const std::string& xml : out) {
        // The search key is six characters long, so pos + 6 is the first character of the id and
        // the next quote ends it. The stored text includes the key, which does no harm because it
        // is the same for each id.
        for (std::size_t pos = xml.find("w:id=\""); pos != std::string::npos; pos = xml.find("w:id=\"", pos + 1)) {
            ids.insert(xml.substr(pos, xml.find('"', pos + 6) - pos));
            ++total;
        }
    }
    // The total is checked first: without it a search that found nothing, or too little, could not
    // be told from ids that collide. Equal totals in both checks mean no duplicates.
    EXPECT_EQ(total, 200u);
    EXPECT_EQ(ids.size(), 200u);
}

// Compares the full output of the smallest table with a row and a cell, so the defaults of a new
// table are fixed here: width, alignment, borders, cell margins and look.
TEST(SerialiseTables, OneEmptyCell) {
    const DocxTable table = new_table({new_table_row({TableCell{}})});
    // The six default borders differ in nothing but their element name, so their attributes and
    // closing are shared. The text starts with a space because it follows the name directly.
    const std::string border_attrs = " w:val=\"single\" w:sz=\"2\" w:space=\"0\" w:color=\"000000\" />";
    // Up to w:tblCellMar the parts are inserted and stay on one line. The margins inside it are
    // ordinary children and get a line each, which is why the expected text is put together from
    // three pieces.
    const std::string line1 =
        "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"dxa\" /><w:jc w:val=\"left\" /><w:tblBorders><w:top" +
        border_attrs + "<w:left" + border_attrs + "<w:bottom" + border_attrs + "<w:right" + border_attrs +
        "<w:insideH" + border_attrs + "<w:insideV" + border_attrs + "</w:tblBorders><w:tblCellMar>";
    const std::string expected = line1 + "\n" +
                                 lines({"  <w:top w:w=\"55\" w:type=\"dxa\" />", "  <w:left w:w=\"54\" w:type=\"dxa\" />",
                                        "  <w:bottom w:w=\"55\" w:type=\"dxa\" />",
                                        "  <w:right w:w=\"55\" w:type=\"dxa\" />"}) +
                                 "\n</w:tblCellMar><w:tblLook w:firstRow=\"1\" /></w:tblPr><w:tblGrid /><w:tr>"
                                 "<w:trPr /><w:tc><w:tcPr /></w:tc></w:tr></w:tbl>";
    EXPECT_EQ(build_table(table), expected);
}

// Checks the table writers one by one, with the cases that a whole default table does not reach.
TEST(SerialiseTables, Pieces) {
    // A table without rows still writes its grid, as an empty element, and then ends.
    const std::string no_rows = build_table(new_table({}));
    EXPECT_NE(no_rows.find("</w:tblPr><w:tblGrid /></w:tbl>"), std::string::npos);

    EXPECT_EQ(build_table_grid({2000, 3000}),
              lines({"<w:tblGrid>", "  <w:gridCol w:w=\"2000\" w:type=\"dxa\" />",
                     "  <w:gridCol w:w=\"3000\" w:type=\"dxa\" />", "</w:tblGrid>"}));

    // Starts from the property of a new table, so borders and margins hold their defaults and just
    // width and indent are changed.
    TableProperty property = new_table({}).property;
    property.width = TableWidth{5000, WidthType::Pct};
    property.indent = TableIndent{-120, WidthType::Dxa};
    const std::string xml = build_table_property(property);
    EXPECT_NE(xml.find("<w:tblW w:w=\"5000\" w:type=\"dxa\" />"), std::string::npos);
    // The indent has to come after the cell margins and before the look, and it keeps its minus
    // sign.
    EXPECT_NE(xml.find("</w:tblCellMar><w:tblInd w:w=\"-120\" w:type=\"dxa\" /><w:tblLook"), std::string::npos);

    EXPECT_EQ(build_table_borders(TableBorders{}), "<w:tblBorders />");
    // Borders are put into slots that don't match their positions. The slots set the order, top
    // before bottom, and the positions set the names, w:left and w:insideV. An inside border is
    // written here, while the paragraph writer would drop it.
    TableBorders misplaced;
    misplaced.top = new_paragraph_border(BorderPosition::Left);
    misplaced.bottom = new_paragraph_border(BorderPosition::InsideV);
    misplaced.bottom->color = "auto";
    misplaced.bottom->border_type = BorderType::DotDotDash;
    EXPECT_EQ(build_table_borders(misplaced),
              "<w:tblBorders><w:left w:val=\"single\" w:sz=\"2\" w:space=\"0\" w:color=\"000000\" />"
              "<w:insideV w:val=\"dotDotDash\" w:sz=\"2\" w:space=\"0\" w:color=\"auto\" /></w:tblBorders>");

    TableCellProperty cell;
    cell.width = TableWidth{2400, WidthType::Dxa};
    cell.grid_span = 2;
    cell.vertical_merge = VMergeType::Restart;
    cell.vertical_align = VAlignType::Center;
    EXPECT_EQ(build_table_cell_property(cell),
              "<w:tcPr><w:tcW w:w=\"2400\" w:type=\"dxa\" /><w:gridSpan w:val=\"2\" /><w:vMerge w:val=\"restart\" />"
              "<w:vAlign w:val=\"center\" /></w:tcPr>");
    // The borders are added to the cell checked above. The search text joins the end of w:tcW to
    // w:tcBorders, so it proves that the borders directly follow the width and come before the
    // grid span.
    cell.borders = TableCellBorders{};
    cell.borders->top = new_paragraph_border(BorderPosition::Top);
    EXPECT_NE(build_table_cell_property(cell).find("dxa\" /><w:tcBorders><w:top"), std::string::npos);
    EXPECT_EQ(build_vertical_merge(VMergeType::Continue), "<w:vMerge w:val=\"continue\" />");
    // As with breaks, an unsupported merge or alignment is written under that name and is not an
    // error.
    EXPECT_EQ(build_vertical_merge(VMergeType::Unsupported), "<w:vMerge w:val=\"unsupported\" />");
    EXPECT_EQ(build_vertical_align(VAlignType::Unsupported), "<w:vAlign w:val=\"unsupported\" />");
    // A nil border keeps all its attributes, zeros included.
    EXPECT_EQ(build_table_border(Border{BorderPosition::Top, BorderType::Nil, 0, 0, "auto"}),
              "<w:top w:val=\"nil\" w:sz=\"0\" w:space=\"0\" w:color=\"auto\" />");
}

// In WordprocessingML the last thing in a cell has to be a paragraph. The outer cell ends with a
// table, so an empty paragraph is expected after it.
TEST(SerialiseTables, NestedTableEndsCellWithParagraph) {
    TableCell inner_cell;
    inner_cell.children.emplace_back(add_run(Paragraph{}, add_text(DRun{}, "inner")));
    TableCell outer_cell;
    // The inner cell ends with a paragraph of its own, so the last search finds the added one
    // straight after the inner table and before the outer cell closes.
    outer_cell.children.emplace_back(new_table({new_table_row({inner_cell})}));
    const std::string xml = build_table(new_table({new_table_row({outer_cell})}));
    EXPECT_NE(xml.find("<w:tc><w:tcPr /><w:tbl>"), std::string::npos);
    EXPECT_NE(xml.find(">inner<"), std::string::npos);
    EXPECT_NE(xml.find("</w:tbl><w:p><w:pPr /></w:p></w:tc>"), std::string::npos);
}

// Nesting beyond the limit has to end in an Error and not in ever deeper recursion.
TEST(SerialiseTables, NestingDepthIsCapped) {
    DocxTable table = new_table({});
    // Each pass wraps the table so far into a cell of a new one. With the starting table this
    // makes kMaxTableDepth + 2 levels, past the limit.
    for (std::size_t i = 0; i < kMaxTableDepth + 1; ++i) {
        TableCell cell;
        // The table is moved from here and given a new value on the next line, so it is never read
        // in between.
        cell.children.emplace_back(std::move(table));
        table = new_table({new_table_row({std::move(cell)})});
    }
    EXPECT_THROW(build_table(table), Error);
}

// Covers an empty styles part and two single styles, one with defaults and one with awkward
// values.
TEST(SerialiseParts, StylesPart) {
    Styles styles;
    const std::string empty = build_styles(styles);
    // Comparing everything from w:docDefaults to the end shows that no style element follows when
    // there are no styles. The namespaces on the root are left out of the comparison.
    EXPECT_EQ(empty.substr(empty.find("<w:docDefaults>")),
              "<w:docDefaults><w:rPrDefault><w:rPr /></w:rPrDefault><w:pPrDefault><w:pPr /></w:pPrDefault>"
              "</w:docDefaults></w:styles>");
    EXPECT_EQ(empty.substr(0, empty.find('\n')), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");

    // What a new paragraph style starts with: an empty name, Normal as the next style and the
    // quick format mark, around empty run and paragraph properties.
    Style heading = new_style("Heading1", StyleType::Paragraph);
    EXPECT_EQ(build_style(heading),
              lines({"<w:style w:type=\"paragraph\" w:styleId=\"Heading1\">",
                     "  <w:name w:val=\"\" /><w:rPr /><w:pPr /><w:next w:val=\"Normal\" />", "  <w:qFormat />",
                     "</w:style>"}));
    // The id holds three characters that need escaping in an attribute. The unsupported type is
    // again written by name, and the base style follows the paragraph properties.
    Style odd = new_style("a&<\"", StyleType::Unsupported);
    odd.based_on = "B";
    const std::string xml = build_style(odd);
    EXPECT_NE(xml.find("w:type=\"unsupported\" w:styleId=\"a&amp;&lt;&quot;\""), std::string::npos);
    EXPECT_NE(xml.find("<w:pPr /><w:basedOn w:val=\"B\" />"), std::string::npos);
}

// Even an empty Numberings writes two list definitions and their two instances, so ids 1 and 2 are
// taken.
TEST(SerialiseParts, NumberingFixedEntries) {
    const std::string xml = build_numberings(Numberings{});
    // Counts matches in the output. The needles end in a space so that longer names don't match:
    // without it, w:lvl would also count w:lvlText, and w:num would count w:numFmt.
    auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (std::size_t pos = xml.find(needle); pos != std::string::npos; pos = xml.find(needle, pos + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<w:abstractNum "), 2u);
    // Two definitions with nine levels each make 18.
    EXPECT_EQ(count("<w:lvl "), 18u);
    EXPECT_EQ(count("<w:num "), 2u);
    EXPECT_NE(xml.find("<w:abstractNum w:abstractNumId=\"1\">\n  <w:multiLevelType w:val=\"multilevel\" />"),
              std::string::npos);
    EXPECT_LT(xml.find("w:abstractNumId=\"1\""), xml.find("w:abstractNumId=\"2\""));
    // The last definition is compared with the first instance, so this one check puts all
    // definitions before all instances.
    EXPECT_LT(xml.rfind("<w:abstractNum "), xml.find("<w:num "));
    EXPECT_NE(xml.find("<w:num w:numId=\"1\">\n  <w:abstractNumId w:val=\"1\" />\n</w:num>"), std::string::npos);
    EXPECT_NE(xml.find("<w:num w:numId=\"2\">\n  <w:abstractNumId w:val=\"2\" />\n</w:num>"), std::string::npos);

    // The first decimal level: the number starts at 1, its text is the level's own number and a
    // dot, and left and hanging indent are both 480.
    EXPECT_EQ(build_level(new_decimal_numbering(1).levels[0]),
              lines({"<w:lvl w:ilvl=\"0\">", "  <w:start w:val=\"1\" />", "  <w:numFmt w:val=\"decimal\" />",
                     "  <w:lvlText w:val=\"%1.\" />", "  <w:lvlJc w:val=\"left\" /><w:pPr><w:ind w:left=\"480\" w:right=\"0\" w:hanging=\"480\" /></w:pPr></w:lvl>"}));
    // The second level of the plain list, which has an empty marker and nothing after it. It is
    // indented by 720 with no hanging part, and the pstyle set on the next line leaves no element
    // in the expected text.
    Level plain = new_plain_list_numbering(3).levels[1];
    plain.pstyle = "ListParagraph";
    EXPECT_EQ(build_level(plain),
              lines({"<w:lvl w:ilvl=\"1\">", "  <w:start w:val=\"1\" />", "  <w:numFmt w:val=\"bullet\" />",
                     "  <w:suff w:val=\"nothing\" />", "  <w:lvlText w:val=\"\" />", "  <w:lvlJc w:val=\"left\" /><w:pPr><w:ind w:left=\"720\" w:right=\"0\" /></w:pPr></w:lvl>"}));

    // The numbering has id 3 and refers to definition 7. An override with a start value holds
    // w:startOverride, and one without is written as an empty element.
    Numbering numbering{3, 7, {LevelOverride{0, 4}, LevelOverride{1, std::nullopt}}};
    EXPECT_EQ(build_numbering(numbering),
              lines({"<w:num w:numId=\"3\">", "  <w:abstractNumId w:val=\"7\" /><w:lvlOverride w:ilvl=\"0\">",
                     "  <w:startOverride w:val=\"4\" />", "</w:lvlOverride><w:lvlOverride w:ilvl=\"1\" /></w:num>"}));
}

// Footnotes are rebuilt while they are written: the first paragraph gets the footnote mark and a
// space, and paragraphs get the FootnoteText style. Endnotes are written as they stand.
TEST(SerialiseParts, FootnoteRebuild) {
    // A note without content still needs a place for its mark, so a paragraph is made for it.
    Footnote empty{1, {}};
    EXPECT_EQ(build_footnote(empty),
              lines({"<w:footnote w:id=\"1\">",
                     "  <w:p><w:pPr><w:pStyle w:val=\"FootnoteText\" /></w:pPr><w:r><w:rPr><w:rStyle "
                     "w:val=\"FootnoteReference\" /></w:rPr><w:footnoteRef />",
                     "    </w:r><w:r><w:rPr /><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>",
                     "</w:footnote>"}));

    // Three paragraphs show what survives. The attribute on the first and the justification on the
    // second stay, while the styles Other and Quote are both replaced by FootnoteText. The mark
    // goes into the first one alone, ahead of its text.
    Paragraph first = add_run(Paragraph{}, add_text(DRun{}, "one"));
    first.attributes = {{"w:rsidR", "01"}};
    first.property.style = "Other";
    Paragraph second = set_paragraph_style(add_run(Paragraph{}, add_text(DRun{}, "two")), "Quote");
    second.property.justification = "center";
    Paragraph third = add_run(Paragraph{}, add_text(DRun{}, "three"));
    Footnote note{2, {first, second, third}};
    EXPECT_EQ(build_footnote(note),
              lines({"<w:footnote w:id=\"2\">",
                     "  <w:p w:rsidR=\"01\"><w:pPr><w:pStyle w:val=\"FootnoteText\" /></w:pPr><w:r><w:rPr><w:rStyle "
                     "w:val=\"FootnoteReference\" /></w:rPr><w:footnoteRef />",
                     "    </w:r><w:r><w:rPr /><w:t xml:space=\"preserve\"> </w:t></w:r><w:r><w:rPr /><w:t "
                     "xml:space=\"preserve\">one</w:t></w:r></w:p><w:p><w:pPr><w:pStyle w:val=\"FootnoteText\" />"
                     "<w:jc w:val=\"center\" /></w:pPr><w:r><w:rPr /><w:t xml:space=\"preserve\">two</w:t></w:r></w:p>"
                     "<w:p><w:pPr><w:pStyle w:val=\"FootnoteText\" /></w:pPr><w:r><w:rPr /><w:t "
                     "xml:space=\"preserve\">three</w:t></w:r></w:p></w:footnote>"}));

    // A note that starts with a table gets an empty lead paragraph.
    Footnote table_first{3, {new_table({})}};
    const std::string xml = build_footnote(table_first);
    EXPECT_NE(xml.find("</w:p><w:tbl>"), std::string::npos);

    // So does one that starts with a list item, which keeps its numbering.
    Paragraph item = add_run(Paragraph{}, add_text(DRun{}, "item"));
    // The item must not take the mark itself, so the search starts at the end of the lead
    // paragraph and then expects the item with FootnoteText followed by its own numbering.
    item.property.numbering_property = NumberingProperty{5, 0};
    const std::string list_xml = build_footnote(Footnote{5, {item}});
    EXPECT_NE(list_xml.find("</w:p><w:p><w:pPr><w:pStyle w:val=\"FootnoteText\" /><w:numPr>"), std::string::npos)
        << list_xml;

    // The third paragraph is used again to show the contrast: the endnote adds no style, no mark
    // and no space.
    Endnote endnote{4, {third}};
    EXPECT_EQ(build_endnote(endnote),
              "<w:endnote w:id=\"4\"><w:p><w:pPr /><w:r><w:rPr /><w:t xml:space=\"preserve\">three</w:t></w:r>"
              "</w:p></w:endnote>");
    // With no notes the root element closes itself. The first check skips the header line and
    // compares the twelve characters of the root's start; the second looks at the ending.
    const std::string no_notes = build_footnotes({});
    EXPECT_EQ(no_notes.substr(no_notes.find('\n') + 1, 12), "<w:footnotes");
    EXPECT_EQ(no_notes.substr(no_notes.size() - 3), " />");
}

// The full list for a new package. Default entries by extension come first, then overrides sorted
// by part name, each with a leading slash. The header has no standalone attribute, unlike that of
// the styles, core properties and settings parts.
TEST(SerialiseParts, ContentTypesOfNewPackage) {
    const std::string expected = lines({
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">",
        "  <Default ContentType=\"image/png\" Extension=\"png\" />",
        "  <Default ContentType=\"image/jpeg\" Extension=\"jpeg\" />",
        "  <Default ContentType=\"image/jpg\" Extension=\"jpg\" />",
        "  <Default ContentType=\"image/bmp\" Extension=\"bmp\" />",
        "  <Default ContentType=\"image/gif\" Extension=\"gif\" />",
        "  <Default ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" Extension=\"rels\" />",
        "  <Default ContentType=\"application/xml\" Extension=\"xml\" />",
        "  <Override PartName=\"/_rels/.rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" />",
        "  <Override PartName=\"/docProps/app.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\" />",
        "  <Override PartName=\"/docProps/core.xml\" "
        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\" />",
        "  <Override PartName=\"/word/_rels/document.xml.rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" />",
        "  <Override PartName=\"/word/comments.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\" />",
        "  <Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\" />",
        "  <Override PartName=\"/word/endnotes.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml\" />",
        "  <Override PartName=\"/word/fontTable.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\" />",
        "  <Override PartName=\"/word/footnotes.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\" />",
        "  <Override PartName=\"/word/numbering.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\" />",
        "  <Override PartName=\"/word/settings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\" />",
        "  <Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\" />",
        "  <Override PartName=\"/word/theme/theme1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\" />",
        "</Types>",
    });
    EXPECT_EQ(build_content_types(new_docx_package().content_types), expected);
}

// The three relationships of the package itself. Their targets are relative to the package root
// and have no leading slash, in contrast to the part names in the content types.
TEST(SerialiseParts, PackageRelationships) {
    EXPECT_EQ(build_package_rels(new_docx_package().package_rels),
              lines({"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">",
                     "  <Relationship Id=\"rId1\" "
                     "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                     "Target=\"docProps/core.xml\" />",
                     "  <Relationship Id=\"rId2\" "
                     "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
                     "Target=\"docProps/app.xml\" />",
                     "  <Relationship Id=\"rId3\" "
                     "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                     "Target=\"word/document.xml\" />",
                     "</Relationships>"}));
}

// Ids in this part are fixed per target and not counted up: leaving out an optional part leaves a
// gap, and the others keep their numbers.
TEST(SerialiseParts, DocumentRelationships) {
    DocumentRels rels;
    std::string xml = build_document_rels(rels);
    EXPECT_NE(xml.find("Id=\"rId3\""), std::string::npos);
    EXPECT_EQ(xml.find("Id=\"rId4\""), std::string::npos);
    EXPECT_EQ(xml.find("Id=\"rId7\""), std::string::npos);  // no theme part, no relationship to it
    EXPECT_LT(xml.find("Id=\"rId3\""), xml.find("Id=\"rId5\""));

    // With comments and theme present, rId4 fills the gap between rId3 and rId5, and rId7 appears.
    rels.has_comments = true;
    rels.has_theme = true;
    // The image number makes the Id, and it is the same text that put_picture writes as r:embed.
    // If either side changes, pictures lose their target.
    rels.images = {ImageRel{1, "image1.png"}};
    // The ampersand and the quotes in the target have to be escaped. Links also get the External
    // mode, since the target is no part of the package. The search text runs on to the closing
    // root tag, so the link must be the last entry.
    rels.hyperlinks = {HyperlinkRel{"rIdHyperlink1", "https://x.org/?a=1&b=\"2\""}};
    xml = build_document_rels(rels);
    EXPECT_LT(xml.find("Id=\"rId3\""), xml.find("Id=\"rId4\""));
    EXPECT_LT(xml.find("Id=\"rId4\""), xml.find("Id=\"rId5\""));
    EXPECT_NE(xml.find("<Relationship Id=\"rId7\" "
                       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" "
                       "Target=\"theme/theme1.xml\" />"),
              std::string::npos);
    EXPECT_NE(xml.find("<Relationship Id=\"rIdImage1\" "
                       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                       "Target=\"media/image1.png\" />"),
              std::string::npos);
    EXPECT_NE(xml.find("<Relationship Id=\"rIdHyperlink1\" "
                       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
                       "Target=\"https://x.org/?a=1&amp;b=&quot;2&quot;\" TargetMode=\"External\" />\n</Relationships>"),
              std::string::npos);
}

// Compares the defaults in full, then checks the optional entries by themselves.
TEST(SerialiseParts, CoreProperties) {
    const std::string header =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    // Nothing is set, and yet dates, creator, last editor and revision are written with default
    // values. The optional entries are missing altogether.
    EXPECT_EQ(build_core_properties(CoreProperties{}),
              header + lines({"  <dcterms:created xsi:type=\"dcterms:W3CDTF\">1970-01-01T00:00:00Z</dcterms:created>",
                              "  <dc:creator>unknown</dc:creator>",
                              "  <cp:lastModifiedBy>unknown</cp:lastModifiedBy>",
                              "  <dcterms:modified xsi:type=\"dcterms:W3CDTF\">1970-01-01T00:00:00Z</dcterms:modified>",
                              "  <cp:revision>1</cp:revision>", "</cp:coreProperties>"}));
    CoreProperties set;
    // The optional entries follow the revision as description, language, subject and title, though
    // the title is set first here.
    set.revision = 12;
    set.title = "T<";
    set.description = "D";
    set.subject = "S";
    set.language = "en";
    const std::string xml = build_core_properties(set);
    EXPECT_NE(xml.find("<cp:revision>12</cp:revision>\n  <dc:description>D</dc:description>\n"
                       "  <dc:language>en</dc:language>\n  <dc:subject>S</dc:subject>\n"
                       "  <dc:title>T&lt;</dc:title>\n</cp:coreProperties>"),
              std::string::npos);
    // The application properties have no content by default, so the root closes itself.
    EXPECT_EQ(build_app_properties(AppProperties{}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Properties "
              "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
              "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\" />");
}

// Collects the smallest parts: default settings, one font, the font table's order and a document
// without content.
TEST(SerialiseParts, SettingsFontsAndEmptyDocument) {
    EXPECT_EQ(build_settings(DocumentSettings{}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:settings "
              "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:defaultTabStop "
              "w:val=\"709\" /><w:zoom w:percent=\"100\" /></w:settings>");
    EXPECT_EQ(build_font(Font{"Symbol", "02", "roman", FontPitch::Variable}),
              lines({"<w:font w:name=\"Symbol\">", "  <w:charset w:val=\"02\" />", "  <w:family w:val=\"roman\" />",
                     "  <w:pitch w:val=\"variable\" />", "</w:font>"}));
    // The table is empty, and these three fonts are found all the same. If one were missing, its
    // find would give npos, the largest value, so the chain of comparisons would not hold for the
    // first two.
    const std::string fonts = build_font_table(FontTable{});
    EXPECT_LT(fonts.find("Times New Roman"), fonts.find("Symbol"));
    EXPECT_LT(fonts.find("Symbol"), fonts.find("Arial"));

    // An empty document still has a body with the section properties, here page size, margins,
    // columns and grid. Cutting at w:body keeps the long list of namespaces out of this
    // comparison; the checks below look at its start and end.
    const std::string doc = build_document(Document{});
    const std::string body = doc.substr(doc.find("<w:body>"));
    EXPECT_EQ(body, lines({"<w:body><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\" /><w:pgMar w:top=\"1985\" "
                           "w:right=\"1701\" w:bottom=\"1701\" w:left=\"1701\" w:header=\"851\" w:footer=\"992\" "
                           "w:gutter=\"0\" /><w:cols w:space=\"425\" />",
                           "  <w:docGrid w:type=\"lines\" w:linePitch=\"360\" />", "</w:sectPr></w:body>",
                           "</w:document>"}));
    EXPECT_NE(doc.find("<w:document xmlns:o=\"urn:schemas-microsoft-com:office:office\" "), std::string::npos);
    // The ignorable prefixes are the last attribute of the root. The line break and indentation
    // before w:body belong to the expected text.
    EXPECT_NE(doc.find("xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
                       "mc:Ignorable=\"w14 wp14\">\n  <w:body>"),
              std::string::npos);
}

}  // namespace
}  // namespace veltro::docx
