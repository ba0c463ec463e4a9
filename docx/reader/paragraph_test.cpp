/*
 * Checks what read_paragraph makes of small pieces of WordprocessingML and what read_math writes
 * for a formula. Most tests pass a fragment to paragraph_of, which wraps it in a w:p element;
 * ppr_of goes the same way and keeps only the resulting property, and shape boils the children
 * down to a string that can be compared in one go. Malformed input is checked by comparing the
 * text failure_of gives for the error. Where a test drives PartEvents by hand, it must pull events
 * up to and including the element's start tag before it calls the reader. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include "docx/reader/fragment_test_util.h"

namespace veltro::docx::reader {
namespace {

using testing::failure_of;
using testing::read_fragment;

// The w:p element carries two attributes on purpose, so that every fragment is also read with some
// present; EmptyAndAttributesDropped relies on them. The closing tag is always added, so an
// unfinished paragraph cannot be built here.
Paragraph paragraph_of(const std::string& inner) {
    return read_fragment("<w:p w:rsidR=\"00AB\" w14:paraId=\"1\">" + inner + "</w:p>",
                         [](PartEvents& e, const Attributes&) { return read_paragraph(e); });
}

// Goes through the whole paragraph reader, so the property tests also cover finding w:pPr among
// the paragraph's children.
ParagraphProperty ppr_of(const std::string& inner) { return paragraph_of("<w:pPr>" + inner + "</w:pPr>").property; }

docx::Run text_run(const std::string& text) { return add_text(docx::Run{}, text); }

// Kinds of the children in order: R, I(nsert), D(elete), BS, BE, CE, H, M, S.
std::string shape(const Paragraph& p) {
    std::string out;
    for (const auto& c : p.children) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // The branches compare exact types after decay. A child type without a branch
                // still compiles and shows as "?", which then fails the comparison with the
                // expected string.
                if constexpr (std::is_same_v<T, docx::Run>) out += "R";
                else if constexpr (std::is_same_v<T, Insert>) out += "I";
                else if constexpr (std::is_same_v<T, Delete>) out += "D";
                else if constexpr (std::is_same_v<T, BookmarkStart>) out += "BS";
                else if constexpr (std::is_same_v<T, BookmarkEnd>) out += "BE";
                else if constexpr (std::is_same_v<T, CommentRangeEnd>) out += "CE";
                else if constexpr (std::is_same_v<T, Hyperlink>) out += "H";
                else if constexpr (std::is_same_v<T, docx::Math>) out += "M";
                else if constexpr (std::is_same_v<T, StructuredDocumentTag>) out += "S";
                else out += "?";
                // The space follows each child, the last one too, so expected strings end in a
                // space: a start and an end bookmark give "BS BE ".
                out += " ";
            },
            c.variant());
    }
    return out;
}

TEST(ReadParagraph, EmptyAndAttributesDropped) {
    const Paragraph p = paragraph_of("");
    EXPECT_TRUE(p.children.empty());
    // The w:rsidR and w14:paraId that paragraph_of writes must leave no trace here.
    EXPECT_TRUE(p.attributes.empty());
    EXPECT_EQ(p.property, ParagraphProperty{});
    EXPECT_FALSE(p.has_numbering);
}

TEST(ReadParagraph, ChildrenThroughWrappers) {
    struct Case {
        const char* xml;
        const char* shape;
    };
    // Wrappers such as w:smartTag, w:customXml, w:fldSimple and a w:sdt without a checkbox add no
    // child of their own; their content joins the paragraph's children in document order.
    // w:proofErr and w:commentRangeStart vanish, while w:commentRangeEnd stays, hence "R CE ". An
    // m:oMathPara with two formulas, followed by a bare one, gives three M.
    const std::vector<Case> cases = {
        {"<w:r><w:t>a</w:t></w:r><w:proofErr w:type=\"spellStart\"/><w:r/>", "R R "},
        {"<w:smartTag><w:r><w:t>a</w:t></w:r></w:smartTag><w:customXml><w:r/></w:customXml>", "R R "},
        {"<w:fldSimple w:instr=\"PAGE\"><w:r/></w:fldSimple>", "R "},
        {"<w:bookmarkStart w:id=\"0\" w:name=\"x\"/><w:bookmarkEnd w:id=\"0\"/>", "BS BE "},
        {"<w:commentRangeStart w:id=\"3\"/><w:r/><w:commentRangeEnd w:id=\"3\"/>", "R CE "},
        {"<m:oMathPara><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath><m:oMath/></m:oMathPara><m:oMath/>", "M M M "},
        {"<w:sdt><w:sdtPr><w:alias w:val=\"a\"/></w:sdtPr><w:sdtContent><w:r/><w:hyperlink w:anchor=\"b\"/>"
         "</w:sdtContent></w:sdt><w:r/>",
         "R H R "},
        // Alternative content in a paragraph is read once.
        {"<mc:AlternateContent><mc:Choice Requires=\"w14\"><w:r/></mc:Choice><mc:Fallback><w:r/></mc:Fallback>"
         "</mc:AlternateContent>",
         "R "},
        {"<w:ins w:author=\"a\"><w:r/></w:ins><w:del><w:r/></w:del>", "I D "},
    };
    for (const auto& c : cases) EXPECT_EQ(shape(paragraph_of(c.xml)), c.shape) << c.xml;
}

TEST(ReadParagraph, BookmarksAndComments) {
    const Paragraph p = paragraph_of(
        "<w:bookmarkStart w:id=\"+7\" w:name=\"x\"/><w:bookmarkEnd w:id=\"7\"/>"
        "<w:commentRangeEnd w:displacedByCustomXml=\"next\" w:id=\"3\"/>");
    // A leading "+" is accepted in an id, so "+7" and "7" both read as 7.
    EXPECT_EQ(std::get<BookmarkStart>(p.children[0].variant()), (BookmarkStart{7, "x"}));
    EXPECT_EQ(std::get<BookmarkEnd>(p.children[1].variant()), BookmarkEnd{7});
    // The comment id is found by name, not by position.
    EXPECT_EQ(std::get<CommentRangeEnd>(p.children[2].variant()), CommentRangeEnd{3});
    // Ids are unsigned: "-" counts as a bad digit rather than as a sign, so "-1" fails with
    // InvalidDigit and not with an overflow.
    EXPECT_EQ(failure_of([] { paragraph_of("<w:bookmarkStart w:id=\"-1\" w:name=\"x\"/>"); }),
              "NumError(ParseIntError { kind: InvalidDigit })");
    // A missing id is a malformed part, not a malformed number, so the error kind differs from the
    // one above.
    EXPECT_EQ(failure_of([] { paragraph_of("<w:bookmarkStart w:name=\"x\"/>"); }), "XMLReadError");
    EXPECT_EQ(failure_of([] { paragraph_of("<w:bookmarkEnd/>"); }), "XMLReadError");
}

TEST(ReadParagraph, ManyRunsAreHeldCompactly) {
    // A paragraph of many runs is kept in a list of its exact size, each
    // child in 72 bytes with a run's single child in place, so that a run
    // with a short text stays under 100 bytes and takes no allocation of its
    // own (a run took about 1 KB); runs without properties hold none.
    std::string xml;
    // Each round adds three children: an empty run, a bold run with text and an insertion. Index 3
    // is thus the empty run of the second round and index 4 its bold run.
    for (int i = 0; i < 3000; ++i) xml += "<w:r/><w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t></w:r><w:ins><w:r/></w:ins>";
    const Paragraph p = paragraph_of(xml);
    // 3000 rounds of three children. This is an ASSERT because the lines below index into the
    // list.
    ASSERT_EQ(p.children.size(), 9000u);
    // Holds because ChildList::take() gives up spare room before it hands the list over.
    EXPECT_EQ(p.children.capacity(), p.children.size());
    EXPECT_EQ(std::get<docx::Run>(p.children[4].variant()).property->bold, true);
    EXPECT_TRUE(std::get<docx::Run>(p.children[3].variant()).property.is_default());
    EXPECT_EQ(std::get<docx::Run>(p.children[4].variant()).children.capacity(), 1u);
    EXPECT_LE(sizeof(ParagraphChild), 72u);
}

TEST(ReadParagraph, TruncatedParagraphFails) {
    // The document is put together here because paragraph_of would close the paragraph. The text
    // ends inside w:t, with three elements still open.
    EXPECT_EQ(failure_of([] {
                  const std::string doc = std::string("<w:p ") + testing::kWordNs + "><w:r><w:t>a";
                  reader::PartEvents events(doc);
                  // Pulls the w:p start tag, which read_paragraph expects to have been consumed
                  // already.
                  events.next();
                  read_paragraph(events);
              }),
              "XMLReadError");
}

TEST(ReadContainers, HyperlinkRunsAndTarget) {
    const Paragraph p = paragraph_of(
        "<w:hyperlink r:id=\"rId5\" w:history=\"1\"><w:r><w:t>a</w:t></w:r><w:ins><w:r><w:t>b</w:t></w:r></w:ins>"
        "</w:hyperlink><w:hyperlink w:anchor=\"top\"/>");
    const auto& link = std::get<Hyperlink>(p.children[0].variant());
    // The inserted run inside the link comes out as an ordinary run next to the first one; no
    // Insert is kept within the link.
    EXPECT_EQ(link.children, new_hyperlink({text_run("a"), text_run("b")}).children);
    EXPECT_EQ(link.address->relationship_id, "rId5");
    EXPECT_FALSE(link.address->anchor.has_value());
    // Reading keeps the relationship id as written and leaves the target unset.
    EXPECT_FALSE(link.address->target.has_value());
    // A formula in a link is read as one, among its runs.
    const Paragraph with_formula = paragraph_of(
        "<w:hyperlink w:anchor=\"f\"><w:r><w:t>a</w:t></w:r><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>"
        "<w:r><w:t>b</w:t></w:r></w:hyperlink>");
    const auto& formula_link = std::get<Hyperlink>(with_formula.children.at(0).variant());
    // Checked with ASSERT since the three lines below index the children.
    ASSERT_EQ(formula_link.children.size(), 3u);
    EXPECT_EQ(formula_link.children[0], HyperlinkChild(text_run("a")));
    // The formula is held as XML text, so it is searched rather than compared whole. The m:t tag
    // can be matched without a namespace declaration because read_math puts those on the top-level
    // element, here m:r.
    EXPECT_NE(std::get<docx::Math>(formula_link.children[1]).omml.find("<m:t>x</m:t>"), std::string::npos);
    EXPECT_EQ(formula_link.children[2], HyperlinkChild(text_run("b")));
    const auto& anchor = std::get<Hyperlink>(p.children[1].variant());
    EXPECT_EQ(anchor.address->anchor, "top");
    EXPECT_FALSE(anchor.address->relationship_id.has_value());
}

TEST(ReadContainers, RevisionsKeepAllRuns) {
    const Paragraph p = paragraph_of(
        "<w:ins w:id=\"1\" w:author=\"Ann\" w:date=\"2020-01-01T00:00:00Z\"><w:r><w:t>a</w:t></w:r>"
        "<w:r><w:t>b</w:t></w:r></w:ins>"
        "<w:del w:id=\"2\"><w:r><w:delText>x</w:delText></w:r><w:r><w:delText>y</w:delText></w:r>"
        "<w:r><w:delText>z</w:delText></w:r></w:del>");
    const auto& ins = std::get<Insert>(p.children[0].variant());
    // Both runs must arrive, in order, inside one Insert.
    EXPECT_EQ(ins.runs, (std::vector<docx::Run>{text_run("a"), text_run("b")}));
    EXPECT_EQ(ins.mark->author, "Ann");
    EXPECT_EQ(ins.mark->date, "2020-01-01T00:00:00Z");
    const auto& del = std::get<Delete>(p.children[1].variant());
    EXPECT_EQ(del.runs.size(), 3u);
    EXPECT_EQ(del.mark->author, "unnamed");
    EXPECT_EQ(del.mark->date, "1970-01-01T00:00:00Z");
}

// A tracked move reads as the deletion of its source and the insertion of
// its destination, whose runs hold ordinary text.
TEST(ReadContainers, MovesAreDeletionAndInsertion) {
    const Paragraph p = paragraph_of(
        "<w:moveFromRangeStart w:id=\"1\" w:name=\"move1\"/>"
        "<w:moveFrom w:id=\"2\" w:author=\"Ann\"><w:r><w:t>moved</w:t></w:r></w:moveFrom>"
        "<w:moveFromRangeEnd w:id=\"1\"/>"
        "<w:moveTo w:id=\"3\" w:author=\"Bo\"><w:r><w:t>moved</w:t></w:r></w:moveTo>");
    // The two range markers around w:moveFrom leave no child, so only the deletion and the
    // insertion remain.
    EXPECT_EQ(shape(p), "D I ");
    const auto& from = std::get<Delete>(p.children[0].variant());
    EXPECT_EQ(from.runs, (std::vector<docx::Run>{text_run("moved")}));
    EXPECT_EQ(from.mark->author, "Ann");
    const auto& to = std::get<Insert>(p.children[1].variant());
    EXPECT_EQ(to.runs, (std::vector<docx::Run>{text_run("moved")}));
    EXPECT_EQ(to.mark->author, "Bo");
}

TEST(ReadContainers, CheckBoxes) {
    const auto box = [](const std::string& checked) {
        const Paragraph p = paragraph_of("<w:sdt><w:sdtPr><w14:checkbox>" + checked +
                                         "</w14:checkbox></w:sdtPr><w:sdtContent><w:r><w:t>x</w:t></w:r>"
                                         "</w:sdtContent></w:sdt>");
        // EXPECT is used because ASSERT returns without a value and cannot stand in a lambda that
        // returns one. If the list is empty, at(0) below throws.
        EXPECT_EQ(p.children.size(), 1u);
        // The lambda's return type is deduced without a reference, so the tag is copied out before
        // p goes away.
        return std::get<StructuredDocumentTag>(p.children.at(0).variant());
    };
    const StructuredDocumentTag on = box("<w14:checked w14:val=\"1\"/>");
    EXPECT_EQ(on.property->checkbox, CheckBox{true});
    EXPECT_EQ(on.runs, std::vector<docx::Run>{text_run("x")});
    EXPECT_FALSE(on.property->id.has_value());
    for (const char* off : {"0", "false", "off"}) {
        EXPECT_EQ(box(std::string("<w14:checked w14:val=\"") + off + "\"/>").property->checkbox, CheckBox{false}) << off;
    }
    // A w14:checkbox without a w14:checked child is still a checkbox, and an unchecked one.
    EXPECT_EQ(box("").property->checkbox, CheckBox{false});
}

TEST(ReadMath, FragmentWithNamespaces) {
    const std::string doc =
        "<w:document xmlns:w=\"urn:w\" xmlns:m=\"urn:m\" xmlns:r=\"urn:r\"><w:p>"
        "<m:oMath><m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>a&lt;b &amp; \"c\"</m:t></m:r>\n<m:f/></m:oMath>"
        "</w:p></w:document>";
    reader::PartEvents events(doc);
    // Three events lead to the formula: the start tags of w:document, w:p and m:oMath. read_math
    // takes over after the last one.
    events.next();
    events.next();
    events.next();
    // Each top-level element declares the prefixes used in it, not every
    // one in scope.
    EXPECT_EQ(read_math(events),
              "<m:r xmlns:m=\"urn:m\"><m:rPr><m:sty m:val=\"p\" /></m:rPr>"
              "<m:t>a&lt;b &amp; \"c\"</m:t></m:r>\n<m:f xmlns:m=\"urn:m\" />");
    // The events go on after the formula.
    EXPECT_TRUE(events.next().is_end());
    // An empty formula still makes a child, with empty text.
    EXPECT_EQ(std::get<docx::Math>(paragraph_of("<m:oMath/>").children.at(0).variant()).omml, "");
    // Prefixes of nested elements and attributes count, own declarations of
    // a top-level element are kept, inner ones win, a default namespace is
    // declared, an undeclared one not.
    const std::string nested =
        "<w:document xmlns:w=\"urn:w\" xmlns:m=\"urn:m\" xmlns:r=\"urn:r\" xmlns=\"urn:d\"><w:p><m:oMath>"
        "<m:r xmlns:x=\"urn:x\"><w:rPr r:id=\"1\"/></m:r><m:e xmlns:m=\"urn:m2\"/><plain/>"
        "<m:f xmlns=\"\"><g/></m:f></m:oMath></w:p></w:document>";
    reader::PartEvents nested_events(nested);
    for (int i = 0; i < 3; ++i) nested_events.next();
    // m:r needs m for itself, w and r for its nested w:rPr, and keeps its own x. m:e rebinds m, so
    // only urn:m2 appears. plain takes the default namespace urn:d, whereas m:f switches the
    // default off, so neither it nor g gets one.
    EXPECT_EQ(read_math(nested_events),
              "<m:r xmlns:m=\"urn:m\" xmlns:r=\"urn:r\" xmlns:w=\"urn:w\" xmlns:x=\"urn:x\"><w:rPr r:id=\"1\" /></m:r>"
              "<m:e xmlns:m=\"urn:m2\" /><plain xmlns=\"urn:d\" /><m:f xmlns:m=\"urn:m\"><g /></m:f>");
    // Inside an attribute value the quote must be escaped again, unlike in text, or it would end
    // the value early.
    EXPECT_EQ(std::get<docx::Math>(paragraph_of("<m:oMath><m:t a=\"x&quot;\"/></m:oMath>").children.at(0).variant())
                  .omml.find("a=\"x&quot;\" />") != std::string::npos,
              true);
}

TEST(ReadParagraphProperty, Values) {
    const ParagraphProperty p = ppr_of(
        "<w:pStyle w:val=\"Heading1\"/><w:jc w:val=\"both\"/><w:ind w:left=\"720\" w:hanging=\"360\"/>"
        "<w:spacing w:before=\"240\" w:after=\"120\" w:line=\"360\"/><w:shd w:val=\"clear\" w:color=\"auto\" "
        "w:fill=\"FF0000\"/><w:contextualSpacing/>");
    EXPECT_EQ(p.style, "Heading1");
    EXPECT_EQ(p.justification, "both");
    // w:left fills the same field as w:start, which is checked on its own below.
    EXPECT_EQ(p.indent, (Indent{720, std::nullopt, std::nullopt, Hanging{360}}));
    EXPECT_EQ(p.spacing, (Spacing{240, 120}));
    EXPECT_EQ(p.shading, (Shading{"clear", "auto", "FF0000"}));
    EXPECT_TRUE(p.contextual_spacing);
    // No w:ind gives no indent at all, whereas an element with nothing readable in it, such as the
    // w:hangingChars case below, gives an empty Indent.
    EXPECT_EQ(ppr_of("").indent, std::nullopt);
    // An indent holds a single special indent. When both are written the first-line one is kept,
    // here 180, although w:hanging comes first.
    EXPECT_EQ(ppr_of("<w:ind w:hanging=\"360\" w:firstLine=\"180\"/>").indent->special_indent,
              std::optional<SpecialIndent>(FirstLine{180}));
    EXPECT_EQ(ppr_of("<w:ind w:start=\"-720\"/>").indent->start, -720);
    EXPECT_EQ(ppr_of("<w:ind w:hangingChars=\"100\"/>").indent, Indent{});
    // Measures are whole numbers; the "." is an invalid digit and fails the read instead of being
    // rounded.
    EXPECT_EQ(failure_of([] { ppr_of("<w:ind w:left=\"720.5\"/>"); }), "NumError(ParseIntError { kind: InvalidDigit })");
    // "start" and "end" are turned into "left" and "right", so later code sees one spelling.
    // Values are matched by exact case, and an unknown one such as "Center" is dropped without an
    // error.
    EXPECT_EQ(ppr_of("<w:jc w:val=\"start\"/>").justification, "left");
    EXPECT_EQ(ppr_of("<w:jc w:val=\"end\"/>").justification, "right");
    EXPECT_FALSE(ppr_of("<w:jc w:val=\"Center\"/>").justification.has_value());
    EXPECT_FALSE(ppr_of("<w:contextualSpacing w:val=\"0\"/>").contextual_spacing);
    // A frame is a drop cap only when it says so.
    for (const auto& [frame, drop_cap] : std::vector<std::pair<std::string, bool>>{
             {"<w:framePr w:dropCap=\"drop\" w:lines=\"3\" w:wrap=\"around\"/>", true},
             {"<w:framePr w:dropCap=\"margin\" w:lines=\"3\"/>", true},
             {"<w:framePr w:dropCap=\"none\"/>", false},
             {"<w:framePr w:w=\"2000\" w:wrap=\"around\"/>", false},
             {"", false}}) {
        EXPECT_EQ(ppr_of(frame).drop_cap, drop_cap) << frame;
    }
}

TEST(ReadParagraphProperty, Numbering) {
    // The id comes first in NumberingProperty and the level second, the reverse of their order in
    // the XML.
    EXPECT_EQ(ppr_of("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/></w:numPr>").numbering_property,
              (NumberingProperty{3, 0}));
    // A list paragraph without a level is on level 0.
    EXPECT_EQ(ppr_of("<w:numPr><w:numId w:val=\"3\"/></w:numPr>").numbering_property, (NumberingProperty{3, 0}));
    // A level without a w:numId names no list, so no numbering property results.
    EXPECT_FALSE(ppr_of("<w:numPr><w:ilvl w:val=\"1\"/></w:numPr>").numbering_property.has_value());
    EXPECT_FALSE(ppr_of("<w:numPr/>").numbering_property.has_value());
    EXPECT_EQ(ppr_of("<w:numPr><w:ilvl w:val=\"+2\"/><w:numId w:val=\"1\"/></w:numPr>").numbering_property->level, 2u);
    // The level is parsed even though there is no w:numId, so a bad value fails where a good one
    // would merely be dropped.
    EXPECT_EQ(failure_of([] { ppr_of("<w:numPr><w:ilvl w:val=\"-1\"/></w:numPr>"); }),
              "NumError(ParseIntError { kind: InvalidDigit })");
    EXPECT_TRUE(paragraph_of("<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr>").has_numbering);
}

TEST(ReadParagraphProperty, BordersAndMarkProperties) {
    const ParagraphProperty p =
        ppr_of("<w:pBdr><w:top w:val=\"double\" w:sz=\"12\" w:space=\"4\" w:color=\"FF0000\"/><w:between/>"
               "<w:left/></w:pBdr>");
    ASSERT_TRUE(p.borders.has_value());
    EXPECT_EQ(p.borders->top, (Border{BorderPosition::Top, BorderType::Double, 12, 0, "FF0000"}));
    // A side given without attributes gets the defaults: a single line of size 2 in black.
    EXPECT_EQ(p.borders->left, (Border{BorderPosition::Left, BorderType::Single, 2, 0, "000000"}));
    EXPECT_FALSE(p.borders->bottom.has_value());
    // An empty w:pBdr yields borders with no side set, which is different from having no borders.
    EXPECT_EQ(ppr_of("<w:pBdr/>").borders, ParagraphBorders{});
    // An attribute that is present but empty does not fall back to the default size; it fails with
    // the kind Empty.
    EXPECT_EQ(failure_of([] { ppr_of("<w:pBdr><w:top w:sz=\"\"/></w:pBdr>"); }),
              "NumError(ParseIntError { kind: Empty })");
    // The paragraph mark's run properties and earlier-formatting records do
    // not change the paragraph's own properties.
    const ParagraphProperty marked = ppr_of(
        "<w:spacing w:before=\"240\"/><w:shd w:fill=\"AA\"/><w:rPr><w:spacing w:val=\"20\"/><w:shd w:fill=\"BB\"/>"
        "</w:rPr><w:pPrChange w:id=\"1\"><w:pPr><w:jc w:val=\"center\"/></w:pPr></w:pPrChange>");
    // The w:spacing and w:shd inside w:rPr use the same element names as the paragraph's own, so a
    // reader that looked at names alone would overwrite 240 and "AA".
    EXPECT_EQ(marked.spacing, (Spacing{240, std::nullopt}));
    EXPECT_EQ(marked.shading->fill, "AA");
    // PartEvents skips w:pPrChange whole, so the "center" inside it is never seen.
    EXPECT_FALSE(marked.justification.has_value());
}

}  // namespace
}  // namespace veltro::docx::reader
