/*
 * Checks the run, run property and drawing readers on small XML fragments written inline. Most
 * cases go through run_of, which wraps the given markup in a w:r and reads it, and property_of,
 * which adds a w:rPr around it; the drawing tests call read_fragment themselves. Results are
 * compared as whole child lists where order and count matter, and field by field elsewhere.
 * Expected failures are compared as text through failure_of.
 */
#include <gtest/gtest.h>

#include "docx/reader/fragment_test_util.h"

namespace veltro::docx::reader {
namespace {

using testing::failure_of;
using testing::read_fragment;

Run run_of(const std::string& inner) {
    return read_fragment("<w:r>" + inner + "</w:r>", [](PartEvents& e, const Attributes&) { return read_run(e); });
}

// Taking the value without a check is sound because read_run sets the property for every w:rPr,
// even an empty one.
RunProperty property_of(const std::string& inner) {
    return *run_of("<w:rPr>" + inner + "</w:rPr>").property;
}

// Only Text children are listed; deleted texts, tabs and note references are left out, so a test
// that cares about them compares run.children.
std::vector<std::string> texts(const Run& run) {
    std::vector<std::string> out;
    for (const auto& c : run.children) {
        if (const auto* t = std::get_if<Text>(&c.variant())) out.push_back(t->text);
    }
    return out;
}

TEST(ReadRun, TextChildren) {
    // Blanks at both ends are kept with or without xml:space, and the flag in Text is true in both
    // cases. An empty w:t gives no child at all, not an empty Text.
    EXPECT_EQ(run_of("<w:t>  a </w:t>").children, (RunChildren{Text{"  a ", true}}));
    EXPECT_EQ(run_of("<w:t xml:space=\"preserve\">  a </w:t>").children, (RunChildren{Text{"  a ", true}}));
    EXPECT_TRUE(run_of("<w:t></w:t>").children.empty());
    EXPECT_TRUE(run_of("<w:rPr><w:b/></w:rPr>").children.empty());
    // Text outside w:t, in a foreign t or in field instructions gives nothing.
    EXPECT_TRUE(run_of("<w:instrText>PAGE</w:instrText><a:t>x</a:t>").children.empty());
    // CDATA inside w:t is text.
    EXPECT_EQ(texts(run_of("<w:t><![CDATA[a<b]]></w:t>")), std::vector<std::string>{"a<b"});
    // Deleted text is a child type of its own, so it cannot be mistaken for text that still
    // stands.
    EXPECT_EQ(run_of("<w:delText>gone</w:delText>").children, (RunChildren{DeleteText{"gone", true}}));
    EXPECT_EQ(run_of("<w:t>a</w:t><w:tab/><w:t>b</w:t>").children,
              (RunChildren{Text{"a", true}, Tab{}, Text{"b", true}}));
}

TEST(ReadRun, LongTextsAreKeptWhole) {
    // Texts long enough to be taken from the event rather than copied, with
    // short ones between them; a comment inside a text hands the rest of the
    // part to expat.
    std::string words;
    while (words.size() < (200u << 10)) words += "lorem &amp; ipsum\r\n";
    // What the parser must deliver: entities replaced, and CR LF turned into LF as XML asks. Each
    // 19 byte piece shrinks to 14, so the 10779 pieces needed to reach 200 KiB come to 150906
    // bytes, still well over the 65536 at which read_run takes a text instead of copying it.
    std::string read = words;
    for (std::size_t at; (at = read.find("&amp;")) != std::string::npos;) read.replace(at, 5, "&");
    for (std::size_t at; (at = read.find("\r\n")) != std::string::npos;) read.replace(at, 2, "\n");
    // The first pass has an empty comment string. In the second a comment stands between the long
    // text and "b", yet both passes expect a single Text of the two joined.
    for (const bool expat : {false, true}) {
        const std::string comment = expat ? "<!-- c -->" : "";
        const auto run = run_of("<w:t>" + words + "</w:t><w:t>a</w:t><w:delText>" + words + "</w:delText><w:t>" + words +
                               comment + "b</w:t><w:t>c</w:t>");
        // The short "a" and "c" directly after long texts would show leftovers or losses if taking
        // a text disturbed the reader's next one.
        EXPECT_EQ(run.children, (RunChildren{Text{read, true}, Text{"a", true}, DeleteText{read, true},
                                             Text{read + "b", true}, Text{"c", true}}))
            << expat;
    }
}

TEST(ReadRun, Breaks) {
    struct Case {
        const char* xml;
        BreakType type;
    };
    const std::vector<Case> cases = {
        {"<w:br w:type=\"page\"/>", BreakType::Page},
        {"<w:br/>", BreakType::TextWrapping},
        {"<w:br w:type=\"column\"/>", BreakType::Column},
        {"<w:br w:type=\"other\"/>", BreakType::Unsupported},
        // The type is found by name, whatever comes first.
        {"<w:br w:clear=\"all\" w:type=\"page\"/>", BreakType::Page},
    };
    // The case without a type rests on the default of Break, since read_run sets the type only
    // when the attribute is there.
    for (const auto& c : cases) EXPECT_EQ(run_of(c.xml).children, RunChildren{Break{c.type}}) << c.xml;
}

TEST(ReadRun, NoteReferencesAndCustomMarks) {
    EXPECT_EQ(run_of("<w:footnoteReference w:id=\"2\"/>").children, RunChildren{FootnoteReference{2}});
    // A leading plus sign is accepted in an id, as it is for sizes.
    EXPECT_EQ(run_of("<w:endnoteReference w:id=\"+3\"/>").children, RunChildren{EndnoteReference{3}});
    // The mark swallows one w:t only: "*" goes, "x" stays. With the value "0" below, no mark is
    // pending and "*" is kept.
    EXPECT_EQ(run_of("<w:footnoteReference w:customMarkFollows=\"1\" w:id=\"1\"/><w:t>*</w:t><w:t>x</w:t>").children,
              (RunChildren{FootnoteReference{1}, Text{"x", true}}));
    EXPECT_EQ(texts(run_of("<w:footnoteReference w:customMarkFollows=\"0\" w:id=\"1\"/><w:t>*</w:t>")),
              std::vector<std::string>{"*"});
    // A missing id and an id that is not a number fail in different ways: the first as an XML
    // error, the second as a number error.
    EXPECT_EQ(failure_of([] { run_of("<w:footnoteReference/>"); }), "XMLReadError");
    EXPECT_EQ(failure_of([] { run_of("<w:footnoteReference w:id=\"x\"/>"); }),
              "NumError(ParseIntError { kind: InvalidDigit })");
}

// The Choice holds a drawing without a picture and the Fallback a pict with rId9. One child shows
// that only one branch was read, and the missing picture shows that it was the Choice.
TEST(ReadRun, AlternateContentGivesOneDrawing) {
    const docx::Run run = run_of(
        "<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"a\"/>"
        "</wp:inline></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape><v:imagedata r:id=\"rId9\"/></v:shape>"
        "</w:pict></mc:Fallback></mc:AlternateContent>");
    ASSERT_EQ(run.children.size(), 1u);
    const auto* drawing = std::get_if<Drawing>(&run.children[0].variant());
    ASSERT_NE(drawing, nullptr);
    EXPECT_FALSE(drawing->picture.has_value());
}

// The inner </w:r> has the same name as the end of the run being read. Stopping there would lose
// "b"; the text of the inner run joins the children of the outer one.
TEST(ReadRun, NestedRunEndsOnlyAtItsOwnEnd) {
    const docx::Run run = run_of("<w:ruby><w:rt><w:r><w:t>a</w:t></w:r></w:rt></w:ruby><w:t>b</w:t>");
    EXPECT_EQ(texts(run), (std::vector<std::string>{"a", "b"}));
}

// Values are matched with case, so "FALSE" is not an off value and leaves the toggle on. bold is
// optional while bold_cs is a plain bool, which is why the off rows expect false for both.
TEST(ReadRunProperty, Toggles) {
    struct Case {
        const char* xml;
        std::optional<bool> bold;
        bool bold_cs;
    };
    const std::vector<Case> cases = {
        {"<w:b/>", true, true},
        {"<w:b w:val=\"1\"/>", true, true},
        {"<w:b w:val=\"true\"/>", true, true},
        {"<w:b w:val=\"0\"/>", false, false},
        {"<w:b w:val=\"false\"/>", false, false},
        {"<w:b w:val=\"off\"/>", false, false},
        {"<w:b w:val=\"FALSE\"/>", true, true},
    };
    for (const auto& c : cases) {
        const RunProperty p = property_of(c.xml);
        EXPECT_EQ(p.bold, c.bold) << c.xml;
        EXPECT_EQ(p.bold_cs, c.bold_cs) << c.xml;
    }
    EXPECT_EQ(property_of("<w:i/>").italic, true);
    // The longer element name w:italic is read like w:i.
    EXPECT_EQ(property_of("<w:italic w:val=\"off\"/>").italic, false);
    EXPECT_EQ(property_of("<w:strike w:val=\"0\"/>").strike, false);
    EXPECT_EQ(property_of("<w:strike/>").strike, true);
    EXPECT_TRUE(property_of("<w:vanish/>").vanish);
    EXPECT_FALSE(property_of("<w:vanish w:val=\"false\"/>").vanish);
    EXPECT_TRUE(property_of("<w:webHidden/>").web_hidden);
}

TEST(ReadRunProperty, Values) {
    const RunProperty p = property_of(
        "<w:rStyle w:val=\"Emph\"/><w:sz w:val=\"24\"/><w:color w:val=\"FF0000\"/><w:highlight w:val=\"yellow\"/>"
        "<w:u w:val=\"single\"/><w:vertAlign w:val=\"superscript\"/>");
    EXPECT_EQ(p.style, "Emph");
    EXPECT_EQ(p.size, 24u);
    EXPECT_EQ(p.size_cs, 24u);
    EXPECT_EQ(p.color, "FF0000");
    EXPECT_EQ(p.highlight, "yellow");
    EXPECT_EQ(p.underline, "single");
    EXPECT_EQ(p.vert_align, "superscript");
    // The element for the complex script size does not set size; in the case above, both sizes
    // came from w:sz.
    EXPECT_FALSE(property_of("<w:szCs w:val=\"24\"/>").size.has_value());
    EXPECT_EQ(property_of("<w:sz w:val=\"+12\"/>").size, 12u);
    // A sign other than plus, an empty value and a trailing unit must all fail. rfind with
    // position 0 tests only that the message begins with "NumError", as the detail behind it may
    // differ between the three.
    for (const char* bad : {"-2", "", "12pt"}) {
        const std::string xml = std::string("<w:sz w:val=\"") + bad + "\"/>";
        EXPECT_EQ(failure_of([&] { property_of(xml); }).rfind("NumError", 0), 0u) << bad;
    }
    EXPECT_EQ(failure_of([] { property_of("<w:color/>"); }), "XMLReadError");
}

// ascii is given only by the first element, so it must be unset after the second; merging the two
// would leave "A" there.
TEST(ReadRunProperty, FontsReplacedWhole) {
    const RunProperty p = property_of("<w:rFonts w:ascii=\"A\"/><w:rFonts w:hAnsi=\"H\" w:cstheme=\"minorBidi\"/>");
    ASSERT_TRUE(p.fonts.has_value());
    EXPECT_FALSE(p.fonts->ascii.has_value());
    EXPECT_EQ(p.fonts->hi_ansi, "H");
    EXPECT_EQ(p.fonts->cs_theme, "minorBidi");
}

// The record holds an older w:i and a w:b that is off. If its content reached the property switch,
// italic would be set and bold would turn false. The w:strike behind it shows that reading goes on
// after the skipped record.
TEST(ReadRunProperty, PropertyChangeRecordIsSkipped) {
    const RunProperty p =
        property_of("<w:b/><w:rPrChange w:id=\"1\"><w:rPr><w:i/><w:b w:val=\"0\"/></w:rPr></w:rPrChange><w:strike/>");
    EXPECT_EQ(p.bold, true);
    EXPECT_FALSE(p.italic.has_value());
    EXPECT_EQ(p.strike, true);
}

TEST(ReadDrawing, PictureReferenceTitleAndDescription) {
    const auto read = [](const std::string& inner) {
        return read_fragment("<w:drawing>" + inner + "</w:drawing>",
                             [](PartEvents& e, const Attributes&) { return read_drawing(e); });
    };
    // The link comes before the embed so that the expected rId7 proves preference, not order. The
    // name must come from cNvPr, "Picture 1", and not from docPr, "x".
    const std::string picture =
        "<wp:docPr id=\"1\" name=\"x\" title=\"Cat\" descr=\"A cat\"/><a:graphic><a:graphicData><pic:pic>"
        "<pic:nvPicPr><pic:cNvPr id=\"0\" name=\"Picture 1\"/></pic:nvPicPr><pic:blipFill>"
        "<a:blip r:link=\"rId3\" r:embed=\"rId7\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>";
    for (const char* frame : {"inline", "anchor"}) {
        const Drawing d = read(std::string("<wp:") + frame + ">" + picture + "</wp:" + frame + ">");
        EXPECT_EQ(d.title, "Cat");
        EXPECT_EQ(d.description, "A cat");
        ASSERT_TRUE(d.picture.has_value());
        EXPECT_EQ(std::get<PictureReference>(d.picture->variant()), (PictureReference{"rId7", "Picture 1"}));
    }
    // With no embed present, the link supplies the relationship id.
    const Drawing linked = read("<wp:inline><a:blip r:link=\"rId3\"/></wp:inline>");
    EXPECT_EQ(std::get<PictureReference>(linked.picture->variant()).relationship_id, "rId3");
    // An empty descr is present and empty, not unset, and a drawing without a blip has no picture.
    const Drawing chart = read("<wp:inline><wp:docPr id=\"1\" name=\"c\" descr=\"\"/></wp:inline>");
    EXPECT_FALSE(chart.picture.has_value());
    EXPECT_EQ(chart.description, "");

    // In a pict the title ends up as the picture's name, so the title of the drawing must stay
    // unset.
    const Drawing vml = read_fragment(
        "<w:pict><v:shape><v:imagedata r:id=\"rId9\" o:title=\"Logo\"/></v:shape></w:pict>",
        [](PartEvents& e, const Attributes&) { return read_pict(e); });
    EXPECT_EQ(std::get<PictureReference>(vml.picture->variant()), (PictureReference{"rId9", "Logo"}));
    EXPECT_FALSE(vml.title.has_value());
}

}  // namespace
}  // namespace veltro::docx::reader
