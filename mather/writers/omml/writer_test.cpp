/*
 * Pins down the XML that math nodes turn into. Most tests build a small node by hand and pass it
 * to flat, which writes its elements and drops line breaks and indentation, so that an expectation
 * can be a single line of tags. Some tests start from TeX text instead, which runs the reader and
 * the writer together; these mostly look for a fragment or for the kind of result. The last tests
 * cover the element tree itself and the errors of the TeX entry point. The tests share no state
 * and can run in any order.
 */
#include "mather/writers/omml/writer.h"

#include <gtest/gtest.h>

#include "mather/mather.h"

namespace veltro::math {
namespace {

// Line breaks go between elements and not after the last one, so an empty list gives an empty text
// and a single element compares without a trailing break.
std::string xml(const std::vector<MathElement>& elements) {
    std::string out;
    for (const auto& e : elements) {
        if (!out.empty()) out += '\n';
        write_math_element(out, e, 0);
    }
    return out;
}
std::string xml(const MathNode& node) { return xml(write_omml_node(node)); }
// The formula content only, one line per element, indentation removed.
std::string flat(const MathNode& node) {
    // Blanks are dropped only between a line break and the next other character, so the blank
    // before an attribute stays. A line break inside a run text would be lost too, so texts
    // compared through flat have none.
    std::string s = xml(node), out;
    bool start = true;
    for (char c : s) {
        if (c == '\n') { start = true; continue; }
        if (start && c == ' ') continue;
        start = false;
        out += c;
    }
    return out;
}

MathNode op(std::string t) { return Operator{std::move(t)}; }
MathNode letter(std::string t) { return Letter{std::move(t)}; }

TEST(OmmlWriter, ElevenLineDocumentForX) {
    // Compared byte for byte, so it also fixes what flat hides: two blanks of indent per level and
    // no line break at the end of the document.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<m:oMathPara xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">\n"
        "  <m:oMathParaPr>\n"
        "    <m:jc m:val=\"center\" />\n"
        "  </m:oMathParaPr>\n"
        "  <m:oMath>\n"
        "    <m:r>\n"
        "      <m:t>x</m:t>\n"
        "    </m:r>\n"
        "  </m:oMath>\n"
        "</m:oMathPara>";
    // The hand-built node and the parsed TeX must give the same document.
    EXPECT_EQ(write_omml({letter("x")}), expected);
    EXPECT_EQ(std::get<std::string>(tex_to_omml("x")), expected);
}

TEST(OmmlWriter, EmptyFormula) {
    const std::string doc = std::get<std::string>(tex_to_omml(""));
    // Without content m:oMath is written as one closed tag. No blank run is put in, unlike for the
    // empty Row in the Runs test.
    EXPECT_NE(doc.find("\n  <m:oMath />\n"), std::string::npos) << doc;
}

TEST(OmmlWriter, Runs) {
    // A letter that holds a command name keeps the backslash in its text and is coloured red
    // through w:rPr, which is separate from the math properties in m:rPr.
    EXPECT_EQ(flat(letter("\\foo")),
              "<m:r><w:rPr><w:color w:val=\"FF0000\" /></w:rPr><m:t>\\foo</m:t></m:r>");
    // An empty text still gives an opening and a closing m:t, while an element with neither text
    // nor children is closed in one tag.
    EXPECT_EQ(flat(letter("")), "<m:r><m:t></m:t></m:r>");
    // Operators and function names are set upright with the style "p"; letters and numbers carry
    // no properties of their own.
    EXPECT_EQ(flat(op("<")), "<m:r><m:rPr><m:sty m:val=\"p\" /></m:rPr><m:t>&lt;</m:t></m:r>");
    EXPECT_EQ(flat(Function{"sin"}), "<m:r><m:rPr><m:sty m:val=\"p\" /></m:rPr><m:t>sin</m:t></m:r>");
    EXPECT_EQ(flat(Number{"3.14"}), "<m:r><m:t>3.14</m:t></m:r>");
    // Text adds m:nor in front of the style, which sets it apart from an upright operator.
    EXPECT_EQ(flat(Text{"if", MathVariant::Normal}),
              "<m:r><m:rPr><m:nor /><m:sty m:val=\"p\" /></m:rPr><m:t>if</m:t></m:r>");
    // An empty Row yields a run with a zero width space, so its place in the formula is kept. An
    // empty Styled yields no element at all.
    EXPECT_EQ(flat(Row{}), "<m:r><m:t>\u200B</m:t></m:r>");
    EXPECT_EQ(flat(Styled{MathVariant::Bold, {}}), "");
    EXPECT_EQ(flat(letter("a&b\x01")), "<m:r><m:t>a&amp;b</m:t></m:r>");  // U+0001 is not allowed in XML
}

// Widths go to the fixed-width space characters. 2/9 em gives the quarter em space, 5/18 up to 1/2
// em the third of an em, 9/5 one em space and 2/1 two. The largest numerator still gives two, so
// the length is capped. Negative widths and a zero denominator give the zero width space. The
// smallest int is spelled as a subtraction because 2147483648 does not fit an int before the minus
// sign applies.
TEST(OmmlWriter, SpaceWidths) {
    const std::vector<std::pair<Space, std::string>> cases = {
        {{0, 1}, "\u200B"}, {{-1, 6}, "\u200B"}, {{1, 6}, "\u2009"}, {{2, 9}, "\u2005"},
        {{5, 18}, "\u2004"}, {{1, 2}, "\u2004"}, {{1, 1}, "\u2001"}, {{9, 5}, "\u2001"},
        {{2, 1}, "\u2001\u2001"}, {{4, 9}, "\u2004"}, {{1, 0}, "\u200B"},
        {{2147483647, 1}, "\u2001\u2001"}, {{-2147483647 - 1, 1}, "\u200B"},
    };
    for (const auto& [space, text] : cases) {
        // Names the fraction in a failure message, since the failing line is the same for the
        // whole table.
        SCOPED_TRACE(std::to_string(space.numerator) + "/" + std::to_string(space.denominator));
        EXPECT_EQ(flat(space), "<m:r><m:t>" + text + "</m:t></m:r>");
    }
}

TEST(OmmlWriter, RunStylesPerVariant) {
    // Each row holds a variant, its m:sty value and its m:scr value. A combined variant splits
    // over the two: SansSerifBoldItalic expects "bi" and "sans-serif". An empty third value means
    // that no m:scr may be written.
    const std::vector<std::tuple<MathVariant, std::string, std::string>> cases = {
        {MathVariant::Normal, "p", ""},
        {MathVariant::Bold, "b", ""},
        {MathVariant::Italic, "i", ""},
        {MathVariant::Monospace, "p", "monospace"},
        {MathVariant::SansSerif, "p", "sans-serif"},
        {MathVariant::DoubleStruck, "p", "double-struck"},
        {MathVariant::Script, "p", "script"},
        {MathVariant::Fraktur, "p", "fraktur"},
        {MathVariant::BoldItalic, "bi", ""},
        {MathVariant::SansSerifBold, "b", "sans-serif"},
        {MathVariant::SansSerifBoldItalic, "bi", "sans-serif"},
        {MathVariant::BoldScript, "b", "script"},
        {MathVariant::BoldFraktur, "b", "fraktur"},
        {MathVariant::SansSerifItalic, "i", "sans-serif"},
    };
    for (const auto& [variant, sty, scr] : cases) {
        SCOPED_TRACE(std::string(variant_name(variant)));
        std::string props;
        // The order counts in the comparison: m:scr has to come before m:sty.
        if (!scr.empty()) props += "<m:scr m:val=\"" + scr + "\" />";
        props += "<m:sty m:val=\"" + sty + "\" />";
        EXPECT_EQ(flat(Styled{variant, {letter("x")}}), "<m:r><m:rPr>" + props + "</m:rPr><m:t>x</m:t></m:r>");
    }
}

TEST(OmmlWriter, StyledRunsCarryOneMergedRunProperties) {
    // Only directly written runs are styled; nested elements stay as they are.
    EXPECT_EQ(flat(Styled{MathVariant::Bold, {letter("x"), Sub{letter("y"), Number{"2"}}}}),
              "<m:r><m:rPr><m:sty m:val=\"b\" /></m:rPr><m:t>x</m:t></m:r>"
              "<m:sSub><m:e><m:r><m:t>y</m:t></m:r></m:e><m:sub><m:r><m:t>2</m:t></m:r></m:sub></m:sSub>");
    // An operator keeps its upright style inside a bold group.
    EXPECT_EQ(flat(Styled{MathVariant::Bold, {op("+")}}),
              "<m:r><m:rPr><m:sty m:val=\"p\" /></m:rPr><m:t>+</m:t></m:r>");
    // The inner alphabet wins; the outer adds what the inner lacks.
    EXPECT_EQ(flat(Styled{MathVariant::SansSerifBold, {Styled{MathVariant::Italic, {letter("x")}}}}),
              "<m:r><m:rPr><m:scr m:val=\"sans-serif\" /><m:sty m:val=\"i\" /></m:rPr><m:t>x</m:t></m:r>");
    // The run already has a style, so the outer bold has nothing to add and m:nor is kept.
    EXPECT_EQ(flat(Styled{MathVariant::Bold, {Text{"a", MathVariant::Normal}}}),
              "<m:r><m:rPr><m:nor /><m:sty m:val=\"p\" /></m:rPr><m:t>a</m:t></m:r>");
    // The red colour sits in w:rPr and does not count as a math style, so bold is still added. The
    // new m:rPr has to stand before w:rPr.
    EXPECT_EQ(flat(Styled{MathVariant::Bold, {letter("\\foo")}}),
              "<m:r><m:rPr><m:sty m:val=\"b\" /></m:rPr><w:rPr><w:color w:val=\"FF0000\" /></w:rPr>"
              "<m:t>\\foo</m:t></m:r>");
    // The text's own alphabet joins m:nor in the same m:rPr, in the order m:nor, m:scr, m:sty.
    EXPECT_EQ(flat(Text{"t", MathVariant::Fraktur}),
              "<m:r><m:rPr><m:nor /><m:scr m:val=\"fraktur\" /><m:sty m:val=\"p\" /></m:rPr><m:t>t</m:t></m:r>");
}

TEST(OmmlWriter, OverAndUnder) {
    const std::string x = "<m:e><m:r><m:t>x</m:t></m:r></m:e>";
    EXPECT_EQ(flat(Over{letter("x"), AccentMark{"^"}}), "<m:acc><m:accPr><m:chr m:val=\"^\" /></m:accPr>" + x + "</m:acc>");
    // The combining overline and the macron are both drawn as a bar, so the mark itself does not
    // appear in the output.
    EXPECT_EQ(flat(Over{letter("x"), OverMark{"\u0305"}}), "<m:bar><m:barPr><m:pos m:val=\"top\" /></m:barPr>" + x + "</m:bar>");
    EXPECT_EQ(flat(Over{letter("x"), OverMark{"\u00AF"}}), "<m:bar><m:barPr><m:pos m:val=\"top\" /></m:barPr>" + x + "</m:bar>");
    // A brace keeps its character in m:chr. The position and m:vertJc are opposites: top with bot
    // here, bot with top for the brace below.
    EXPECT_EQ(flat(Over{letter("x"), OverMark{"\u23DE"}}),
              "<m:groupChr><m:groupChrPr><m:chr m:val=\"\u23DE\" /><m:pos m:val=\"top\" /><m:vertJc m:val=\"bot\" />"
              "</m:groupChrPr>" + x + "</m:groupChr>");
    // The kind of mark decides the side: an UnderMark is placed at the bottom even inside an Over.
    EXPECT_EQ(flat(Over{letter("x"), UnderMark{"\u23DF"}}),
              "<m:groupChr><m:groupChrPr><m:chr m:val=\"\u23DF\" /><m:pos m:val=\"bot\" /><m:vertJc m:val=\"top\" />"
              "</m:groupChrPr>" + x + "</m:groupChr>");
    // Anything that is not a mark becomes a limit above the base.
    EXPECT_EQ(flat(Over{letter("x"), letter("n")}),
              "<m:limUpp>" + x + "<m:lim><m:r><m:t>n</m:t></m:r></m:lim></m:limUpp>");
    EXPECT_EQ(flat(Under{letter("x"), UnderMark{"_"}}), "<m:bar><m:barPr><m:pos m:val=\"bot\" /></m:barPr>" + x + "</m:bar>");
    EXPECT_EQ(flat(Under{letter("x"), UnderMark{"\u0332"}}), "<m:bar><m:barPr><m:pos m:val=\"bot\" /></m:barPr>" + x + "</m:bar>");
    EXPECT_EQ(flat(Under{letter("x"), UnderMark{"\u23DF"}}),
              "<m:limLow>" + x + "<m:lim><m:r><m:rPr><m:sty m:val=\"p\" /></m:rPr><m:t>\u23DF</m:t></m:r></m:lim></m:limLow>");
    // Both limits are nested, with the upper one inside: m:limUpp is the base of m:limLow.
    EXPECT_EQ(flat(UnderOver{op("\u2211"), letter("i"), letter("n"), true}),
              "<m:limLow><m:e><m:limUpp><m:e><m:r><m:rPr><m:sty m:val=\"p\" /></m:rPr><m:t>\u2211</m:t></m:r></m:e>"
              "<m:lim><m:r><m:t>n</m:t></m:r></m:lim></m:limUpp></m:e><m:lim><m:r><m:t>i</m:t></m:r></m:lim></m:limLow>");
}

TEST(OmmlWriter, NaryPairs) {
    // The node after the integral in the Row moves into the m:e of the n-ary element. The empty
    // lower limit sets subHide, yet m:sub is still written with its blank run.
    EXPECT_EQ(flat(Row{{SubSup{op("\u222B"), Row{}, letter("b")}, letter("f")}}),
              "<m:nary><m:naryPr><m:chr m:val=\"\u222B\" /><m:limLoc m:val=\"subSup\" /><m:subHide m:val=\"on\" />"
              "<m:supHide m:val=\"off\" /></m:naryPr><m:sub><m:r><m:t>\u200B</m:t></m:r></m:sub>"
              "<m:sup><m:r><m:t>b</m:t></m:r></m:sup><m:e><m:r><m:t>f</m:t></m:r></m:e></m:nary>");
    // A letter is no big operator, so the scripts stay an m:sSubSup and f follows as a separate
    // run.
    EXPECT_EQ(flat(Row{{SubSup{letter("a"), letter("1"), letter("2")}, letter("f")}}),
              "<m:sSubSup><m:e><m:r><m:t>a</m:t></m:r></m:e><m:sub><m:r><m:t>1</m:t></m:r></m:sub>"
              "<m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSubSup><m:r><m:t>f</m:t></m:r>");
    // With a lower limit only, the missing upper one must be hidden, and a sum puts its limits
    // under and over.
    const std::string doc = std::get<std::string>(tex_to_omml("\\sum_{i} x"));
    EXPECT_NE(doc.find("<m:limLoc m:val=\"undOvr\" />"), std::string::npos);
    EXPECT_NE(doc.find("<m:supHide m:val=\"on\" />"), std::string::npos);
}

TEST(OmmlWriter, FracRootAndBoxes) {
    const std::string a = "<m:r><m:t>a</m:t></m:r>", b = "<m:r><m:t>b</m:t></m:r>";
    EXPECT_EQ(flat(Frac{letter("a"), letter("b"), FracKind::Normal}),
              "<m:f><m:fPr><m:type m:val=\"bar\" /></m:fPr><m:num>" + a + "</m:num><m:den>" + b + "</m:den></m:f>");
    // Display has the same bar as Normal; the size difference is not written.
    EXPECT_NE(flat(Frac{letter("a"), letter("b"), FracKind::Display}).find("\"bar\""), std::string::npos);
    EXPECT_NE(flat(Frac{letter("a"), letter("b"), FracKind::Inline}).find("\"lin\""), std::string::npos);
    EXPECT_NE(flat(Frac{letter("a"), letter("b"), FracKind::NoLine}).find("\"noBar\""), std::string::npos);
    // The empty Styled yields no elements and no blank run is put in its place, so m:num is closed
    // in one tag.
    EXPECT_EQ(flat(Frac{Styled{MathVariant::Bold, {}}, letter("b"), FracKind::Normal}),
              "<m:f><m:fPr><m:type m:val=\"bar\" /></m:fPr><m:num /><m:den>" + b + "</m:den></m:f>");
    EXPECT_EQ(flat(Root{letter("a"), letter("b")}), "<m:rad><m:deg>" + a + "</m:deg><m:e>" + b + "</m:e></m:rad>");
    // A square root still writes m:deg, empty and hidden by degHide. A Root with a degree needs no
    // m:radPr.
    EXPECT_EQ(flat(Sqrt{letter("b")}),
              "<m:rad><m:radPr><m:degHide m:val=\"on\" /></m:radPr><m:deg /><m:e>" + b + "</m:e></m:rad>");
    EXPECT_EQ(flat(Phantom{letter("a")}),
              "<m:phant><m:phantPr><m:show m:val=\"off\" /></m:phantPr><m:e>" + a + "</m:e></m:phant>");
    EXPECT_EQ(flat(Boxed{letter("a")}), "<m:borderBox><m:e>" + a + "</m:e></m:borderBox>");
    // The two sizes leave no trace in the output.
    EXPECT_EQ(flat(SizedDelimiter{op("("), 6, 5}), "<m:r><m:rPr><m:sty m:val=\"p\" /></m:rPr><m:t>(</m:t></m:r>");
}

TEST(OmmlWriter, Fences) {
    const std::string a = "<m:r><m:t>a</m:t></m:r>", b = "<m:r><m:t>b</m:t></m:r>";
    EXPECT_EQ(flat(Fenced{"(", ")", {MathNode(letter("a")), Middle{"|"}, MathNode(letter("b"))}}),
              "<m:d><m:dPr><m:begChr m:val=\"(\" /><m:sepChr m:val=\"|\" /><m:endChr m:val=\")\" /><m:grow /></m:dPr>"
              "<m:e>" + a + "</m:e><m:e>" + b + "</m:e></m:d>");
    // Two different separators: the first one becomes sepChr, and the three empty segments each
    // get a blank run.
    const std::string three = flat(Fenced{"(", ")", {Middle{"|"}, Middle{","}}});
    EXPECT_NE(three.find("<m:sepChr m:val=\"|\" />"), std::string::npos);
    EXPECT_EQ(three.find("</m:dPr><m:e><m:r><m:t>\u200B</m:t></m:r></m:e><m:e><m:r><m:t>\u200B</m:t></m:r></m:e>"
                         "<m:e><m:r><m:t>\u200B</m:t></m:r></m:e></m:d>") != std::string::npos, true);
    // A fence without items still has one argument. The opening character is escaped because it
    // stands in an attribute.
    EXPECT_EQ(flat(Fenced{"<", "", {}}),
              "<m:d><m:dPr><m:begChr m:val=\"&lt;\" /><m:sepChr m:val=\"\" /><m:endChr m:val=\"\" /><m:grow /></m:dPr>"
              "<m:e><m:r><m:t>\u200B</m:t></m:r></m:e></m:d>");
    const std::string doc = std::get<std::string>(tex_to_omml("\\left( a \\middle| b \\right)"));
    EXPECT_NE(doc.find("<m:sepChr m:val=\"\" />"), std::string::npos);
    // The first and the last match are at the same place, so the separator read from TeX did not
    // cut the content in two.
    EXPECT_EQ(doc.find("<m:e>"), doc.rfind("<m:e>"));  // a single argument
}

TEST(OmmlWriter, FencedSegments) {
    const MathNode a = letter("a"), b = letter("b"), c = letter("c");
    EXPECT_EQ(fenced_segments({a, Middle{"|"}, b, c}), (std::vector<MathNodes>{{a}, {b, c}}));
    // A lone separator has an empty segment on both sides, and no items at all still give one
    // segment, in line with n + 1.
    EXPECT_EQ(fenced_segments({Middle{"|"}}), (std::vector<MathNodes>{{}, {}}));
    EXPECT_EQ(fenced_segments({}), (std::vector<MathNodes>{{}}));
}

TEST(OmmlWriter, Matrices) {
    // One m:mc per column with a count of 1. The indentation is kept here, since xml is called
    // directly.
    EXPECT_EQ(xml(matrix_column_elements({ColumnAlign::Right, ColumnAlign::Left})),
              "<m:mc>\n  <m:mcPr>\n    <m:count m:val=\"1\" />\n    <m:mcJc m:val=\"right\" />\n  </m:mcPr>\n</m:mc>\n"
              "<m:mc>\n  <m:mcPr>\n    <m:count m:val=\"1\" />\n    <m:mcJc m:val=\"left\" />\n  </m:mcPr>\n</m:mc>");
    EXPECT_EQ(flat(Matrix{}),
              "<m:m><m:mPr><m:baseJc m:val=\"center\" /><m:plcHide m:val=\"on\" /><m:mcs /></m:mPr></m:m>");
    // The rows differ in length: the empty second cell gets a blank run, but the shorter second
    // row is not filled up. The m:mc elements follow the alignments, not the widest row.
    EXPECT_EQ(flat(Matrix{{ColumnAlign::Center}, {{{letter("a")}, {}}, {{letter("b")}}}}),
              "<m:m><m:mPr><m:baseJc m:val=\"center\" /><m:plcHide m:val=\"on\" /><m:mcs><m:mc><m:mcPr>"
              "<m:count m:val=\"1\" /><m:mcJc m:val=\"center\" /></m:mcPr></m:mc></m:mcs></m:mPr>"
              "<m:mr><m:e><m:r><m:t>a</m:t></m:r></m:e><m:e><m:r><m:t>\u200B</m:t></m:r></m:e></m:mr>"
              "<m:mr><m:e><m:r><m:t>b</m:t></m:r></m:e></m:mr></m:m>");
}

TEST(MathElementTree, BuildersAndSerialisation) {
    // Setting an attribute again replaces its value and does not add a second one.
    MathElement e = with_attribute(with_attribute(new_math_element("m:x"), "m:val", "1"), "m:val", "2");
    EXPECT_EQ(e.attributes.size(), 1u);
    EXPECT_EQ(e.attributes.at("m:val"), "2");
    std::string out;
    write_math_element(out, with_text(new_math_element("m:r"), "x<&"), 0);
    EXPECT_EQ(out, "<m:r>x&lt;&amp;</m:r>");
    out.clear();
    // In attribute values quotes are escaped too, and line ends become character references,
    // because an XML parser turns raw ones into blanks.
    write_math_element(out, with_attribute(new_math_element("m:chr"), "m:val", "<\"'&\n\r>"), 0);
    EXPECT_EQ(out, "<m:chr m:val=\"&lt;&quot;&apos;&amp;&#xA;&#xD;&gt;\" />");
}

TEST(TexToOmml, Results) {
    // An unknown command still gives a document with the command in red; an unknown environment is
    // an error.
    const auto unknown = tex_to_omml("\\foo");
    ASSERT_TRUE(std::holds_alternative<std::string>(unknown));
    EXPECT_NE(std::get<std::string>(unknown).find("<w:color w:val=\"FF0000\" />"), std::string::npos);
    EXPECT_EQ(tex_to_omml("\\begin{foo}x\\end{foo}"),
              (std::variant<std::string, MathError>(MathError{"An unknown environment \"foo\" is found"})));
    // Nesting this deep must come back as an error and not exhaust the stack.
    const auto deep = tex_to_omml(std::string(100000, '{') + std::string(100000, '}'));
    EXPECT_TRUE(std::holds_alternative<MathError>(deep));
    std::string brackets;
    // Unclosed brackets must not multiply the work. A reader that read the rest twice at each
    // level would need about 2^40 steps here.
    for (int i = 0; i < 40; ++i) brackets += "(";
    EXPECT_TRUE(std::holds_alternative<std::string>(tex_to_omml(brackets + "x")));
    std::string nested_brackets;
    for (int i = 0; i < 40; ++i) nested_brackets += "([|x";
    EXPECT_TRUE(std::holds_alternative<std::string>(tex_to_omml(nested_brackets)));
}

}  // namespace
}  // namespace veltro::math
