/*
 * Checks the OMML reader on two levels. The OmmlFragment tests look at the text preparation, its
 * prefix scan and the failures of the parser; the OmmlElements tests run tables of small snippets
 * through the whole path and compare node lists. Table entries go through check, which wraps the
 * content with formula, reads it with read and prints both lists on a mismatch. Since read itself
 * reports a parse failure, an entry that expects no nodes cannot pass merely because its XML was
 * rejected.
 */
#include "mather/readers/omml/omml_reader.h"

#include <gtest/gtest.h>

#include "mather/node_debug.h"

namespace veltro::math {
namespace {

using L = Letter;
using N = Number;
using Op = Operator;

// A formula as the DOCX reader passes it: prefixes undeclared.
std::string formula(std::string_view content) {
    // Both start tags are bare, the form to which prepare_omml adds declarations. With an
    // attribute on both, the m prefix would stay unbound and the parse would fail.
    return "<m:oMathPara><m:oMath>" + std::string(content) + "</m:oMath></m:oMathPara>";
}

// The text goes in unescaped, so a case that needs a literal less-than sign or ampersand must pass
// the entity, as the "entities" case does.
std::string run(std::string_view text) { return "<m:r><m:t>" + std::string(text) + "</m:t></m:r>"; }

// ADD_FAILURE marks the test as failed without leaving it, which lets this helper return a value.
// The caller then goes on with an empty list and may report a second mismatch for the same input.
MathNodes read(std::string_view xml) {
    auto result = read_omml(xml);
    if (const auto* f = std::get_if<OmmlFailure>(&result)) {
        ADD_FAILURE() << f->message << " for " << xml;
        return {};
    }
    // Moving the variant makes std::get yield an rvalue, so the node list is moved out instead of
    // copied.
    return std::get<MathNodes>(std::move(result));
}

TEST(OmmlFragment, DeclaresThePrefixesItFinds) {
    // The whole string is compared to show that only the start tag changes: the inner elements
    // inherit the declaration.
    EXPECT_EQ(prepare_omml("<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>"),
              R"(<m:oMath xmlns:m="urn:penloft:omml:m"><m:r><m:t>x</m:t></m:r></m:oMath>)");
    EXPECT_EQ(read("<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>"), MathNodes{L{"x"}});

    const std::set<std::string> mw = {"m", "w"};
    // The xml prefix of xml:space is dropped, because XML binds it without a declaration; w comes
    // from the element name.
    EXPECT_EQ(omml_prefixes(R"(<m:r><w:t xml:space="preserve">a</w:t></m:r>)"), mw);
    EXPECT_EQ(namespace_declarations(mw), R"(xmlns:m="urn:penloft:omml:m" xmlns:w="urn:penloft:omml:w")");
    // No prefixes give an empty string, without a stray separator.
    EXPECT_EQ(namespace_declarations({}), "");
    // Attribute-only prefixes and prefixes inside drawings count too.
    EXPECT_EQ(omml_prefixes(R"(<m:t a:b="1"/>)"), (std::set<std::string>{"a", "m"}));
    // The scan sees the text before drawings are removed, so wp is reported although its element
    // never reaches the parser. A surplus declaration does no harm to the parse.
    EXPECT_EQ(omml_prefixes("<m:r><w:drawing><wp:inline/></w:drawing></m:r>"),
              (std::set<std::string>{"m", "w", "wp"}));
    // Text that looks like an attribute name counts as well.
    EXPECT_EQ(omml_prefixes("<m:t>see x:y</m:t>"), (std::set<std::string>{"m", "x"}));
    // White space before an attribute-like name is Unicode white space.
    EXPECT_EQ(omml_prefixes("<m:t>a\xC2\xA0x:y\xE2\x80\x83z:w\tq:r</m:t>"), (std::set<std::string>{"m", "q", "x", "z"}));
    // None of the three candidates counts: the middle dot U+00B7 is not white space, and neither a
    // digit nor an underscore can start a prefix in the pattern. Only the m of the element
    // remains.
    EXPECT_EQ(omml_prefixes("<m:t>a\xC2\xB7x:y 1:z _p:q</m:t>"), (std::set<std::string>{"m"}));
}

TEST(OmmlFragment, WrapsEveryBareStartTag) {
    const std::string xml = "<m:oMathPara><m:oMath>" + run("a") + "</m:oMath><m:oMath>" + run("b") +
                            "</m:oMath></m:oMathPara>";
    const std::string prepared = prepare_omml(xml);
    // Position 0 means that the outer tag itself was rewritten and nothing was put in front of it.
    EXPECT_EQ(prepared.find("<m:oMathPara xmlns:m="), 0u);
    std::size_t count = 0;
    // Each search resumes one character after the last hit, so every occurrence is counted once.
    for (auto pos = prepared.find("xmlns:m="); pos != std::string::npos; pos = prepared.find("xmlns:m=", pos + 1)) {
        ++count;
    }
    // One declaration for the m:oMathPara tag and one for each of the two m:oMath tags.
    EXPECT_EQ(count, 3u);
    // The formulas of one paragraph are joined into a single flat node list, in document order.
    EXPECT_EQ(read(xml), (MathNodes{L{"a"}, L{"b"}}));

    // A start tag with its own declarations is left as it is.
    const std::string declared =
        R"(<m:oMath xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math">)" + run("y") +
        "</m:oMath>";
    // The tag has an attribute, so the search for the bare form misses it. A second xmlns:m on the
    // same tag would be a duplicate attribute, which is not well-formed XML.
    EXPECT_EQ(prepare_omml(declared), declared);
    // Here m is bound to the real Office namespace instead of the generated urn, and the run still
    // converts to the same node.
    EXPECT_EQ(read(declared), MathNodes{L{"y"}});
}

TEST(OmmlFragment, RemovesDrawings) {
    const std::string xml =
        formula("<w:r><w:drawing><wp:inline><a:graphic/></wp:inline></w:drawing></w:r>" + run("x"));
    // Neither the start nor the end tag may remain. The prefixes w, wp and a are still declared on
    // the root tags, but none of those declarations contains the searched word.
    EXPECT_EQ(prepare_omml(xml).find("drawing"), std::string::npos);
    // The w:r element is left empty by the removal and adds no node before x.
    EXPECT_EQ(read(xml), MathNodes{L{"x"}});
    // The removal matches only a start tag without attributes, so this drawing stays in the
    // prepared text.
    EXPECT_NE(prepare_omml(R"(<m:oMath><w:drawing a="1"></w:drawing></m:oMath>)").find("<w:drawing a"),
              std::string::npos);
}

TEST(OmmlFragment, FailuresNameTheXmlError) {
    // The inputs fail for different reasons: no root element at all, two roots, prefixes the scan
    // does not recognise (a-b and _x) and so leaves undeclared, a root with an attribute that
    // therefore gets no declarations, a missing end tag, and a document type declaration. In the
    // last one the self-closing root is not a bare start tag either, so m is undeclared there too.
    const std::string cases[] = {
        "",
        "  ",
        "<m:oMath></m:oMath><m:oMath></m:oMath>",
        "<m:oMath><a-b:r/></m:oMath>",
        "<m:oMath><_x:r/></m:oMath>",
        R"(<m:oMath a="1"><m:r/></m:oMath>)",
        "<m:oMath><m:r></m:oMath>",
        "<!DOCTYPE m:oMath><m:oMath/>",
    };
    for (const auto& xml : cases) {
        const auto result = read_omml(xml);
        const auto* f = std::get_if<OmmlFailure>(&result);
        // ASSERT rather than EXPECT, since the next line dereferences f; a failure here ends the
        // whole test, not just this input.
        ASSERT_NE(f, nullptr) << xml;
        // rfind with start position 0 can only match at the beginning, so a result of 0 means that
        // the message starts with this text. The parser's own wording after it is left open.
        EXPECT_EQ(f->message.rfind("Error parsing XML: ", 0), 0u) << f->message;
    }
    // For this input alone the kind of error is pinned down too: m is unbound because the root tag
    // is not bare.
    const auto unbound = read_omml(R"(<m:oMath a="1"><m:r/></m:oMath>)");
    EXPECT_EQ(std::get<OmmlFailure>(unbound).message.rfind("Error parsing XML: an unknown namespace prefix", 0), 0u);
}

TEST(OmmlFragment, DeepNestingIsAnErrorNotACrash) {
    std::string xml = "<m:oMath>";
    // Start and end tags balance, so the depth is the only reason for this input to fail. Without
    // a limit, a parser or converter that recurses per level could exhaust the stack.
    for (int i = 0; i < 20000; ++i) xml += "<m:e>";
    for (int i = 0; i < 20000; ++i) xml += "</m:e>";
    xml += "</m:oMath>";
    const auto result = read_omml(xml);
    // Must hold before std::get below, which throws if the variant holds nodes.
    ASSERT_TRUE(std::holds_alternative<OmmlFailure>(result));
    EXPECT_NE(std::get<OmmlFailure>(result).message.find("nested too deeply"), std::string::npos);
}

// One table row: name appears only in the failure message, content is placed inside m:oMath, and
// nodes is the complete list expected, so an extra node fails as well as a missing one.
struct Case {
    const char* name;
    std::string content;
    MathNodes nodes;
};

// EXPECT_EQ does not stop the loop, so one run shows every row that differs.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const auto got = read(formula(c.content));
        EXPECT_EQ(got, c.nodes) << c.name << ": " << debug_string(got) << " instead of " << debug_string(c.nodes);
    }
}

// Text is split into one node per letter and one per numeral, unless the whole run is a known
// function name: "sin" is one Function, "sinx" four letters. Upright style also turns the unknown
// word "Var" into a Function, while "x2" becomes Styled. In "x12.5.6+7." the numeral 12.5 uses up
// its one point, so the next point is an operator and 6 starts a new numeral; the last point has
// no digit after it and is an operator too.
TEST(OmmlElements, RunsAndTexts) {
    // Script and style combine into one variant: script with b gives BoldScript. Of several m:sty
    // elements the last one with a value wins, so b, i, then none gives Italic. In the "spaces"
    // case the widths add up to 1 + 1/6 + 0 = 7/6, while between letters each space stays a node
    // of its own. Text outside m:t gives nothing, nor does an m:t that begins with a comment.
    check({
        {"bold run", R"(<m:r><m:rPr><m:sty m:val="b"/></m:rPr><m:t>x2</m:t></m:r>)",
         {Styled{MathVariant::Bold, {L{"x"}, N{"2"}}}}},
        // Letters set upright on purpose stay upright; a word is an operator name.
        {"upright run", R"(<m:r><m:rPr><m:sty m:val="p"/></m:rPr><m:t>x2</m:t></m:r>)",
         {Styled{MathVariant::Normal, {L{"x"}, N{"2"}}}}},
        {"upright word", R"(<m:r><m:rPr><m:sty m:val="p"/></m:rPr><m:t>Var</m:t></m:r>)", {Function{"Var"}}},
        {"upright limit name", R"(<m:r><m:rPr><m:sty m:val="p"/></m:rPr><m:t>lim sup</m:t></m:r>)", {Function{"lim sup"}}},
        {"style without value", R"(<m:r><m:rPr><m:sty/></m:rPr><m:t>x</m:t></m:r>)", {L{"x"}}},
        {"upright operator", R"(<m:r><m:rPr><m:sty m:val="p"/></m:rPr><m:t>+</m:t></m:r>)", {Op{"+"}}},
        {"upright function", R"(<m:r><m:rPr><m:sty m:val="p"/></m:rPr><m:t>sin</m:t></m:r>)", {Function{"sin"}}},
        {"no rPr", run("x2"), {L{"x"}, N{"2"}}},
        {"normal text", "<m:r><m:rPr><m:nor/></m:rPr><m:t>a</m:t><m:t>b</m:t></m:r>", {Text{"ab"}}},
        {"normal text off", R"(<m:r><m:rPr><m:nor m:val="off"/></m:rPr><m:t>a</m:t></m:r>)", {L{"a"}}},
        {"script bold", R"(<m:r><m:rPr><m:scr m:val="script"/><m:sty m:val="b"/></m:rPr><m:t>A</m:t></m:r>)",
         {Styled{MathVariant::BoldScript, {L{"A"}}}}},
        {"sans bi", R"(<m:r><m:rPr><m:scr m:val="sans-serif"/><m:sty m:val="bi"/></m:rPr><m:t>A</m:t></m:r>)",
         {Styled{MathVariant::SansSerifBoldItalic, {L{"A"}}}}},
        {"roman italic", R"(<m:r><m:rPr><m:scr m:val="roman"/><m:sty m:val="i"/></m:rPr><m:t>A</m:t></m:r>)",
         {Styled{MathVariant::Italic, {L{"A"}}}}},
        {"later overrides", R"(<m:r><m:rPr><m:sty m:val="b"/><m:sty m:val="i"/><m:sty/></m:rPr><m:t>A</m:t></m:r>)",
         {Styled{MathVariant::Italic, {L{"A"}}}}},
        {"word run", R"(<w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r>)", {L{"x"}}},
        {"function", run("sin"), {Function{"sin"}}},
        {"letters", run("sinx"), {L{"s"}, L{"i"}, L{"n"}, L{"x"}}},
        {"command text", run("\\alpha"), {L{"\\alpha"}}},
        // A numeral is read as TeX reads one: digits with one decimal point.
        {"decimal", run("3.14"), {N{"3.14"}}},
        {"numerals", run("x12.5.6+7."), {L{"x"}, N{"12.5"}, Op{"."}, N{"6"}, Op{"+"}, N{"7"}, Op{"."}}},
        {"arabic digits", run("\xD9\xA1\xD9\xA2"), {N{"\xD9\xA1\xD9\xA2"}}},
        {"superscript two", run("\xC2\xB2"), {N{"\xC2\xB2"}}},
        {"blank", R"(<m:r><m:t xml:space="preserve"> </m:t></m:r>)", {Space{2, 9}}},
        // A run of spaces only is one space of their total width.
        {"spaces", run("\xE2\x80\x83\xE2\x80\x89\xE2\x80\x8B"), {Space{7, 6}}},
        {"two quads", run("\xE2\x80\x81\xE2\x80\x81"), {Space{2, 1}}},
        {"spaces between", run("a\xE2\x80\x83\xE2\x80\x89" "b"), {L{"a"}, Space{1, 1}, Space{1, 6}, L{"b"}}},
        // A blank run (the writer's empty group) is an empty group.
        {"blank run", run("\xE2\x80\x8B"), {Row{}}},
        {"greek", run("\xCE\xB1"), {L{"\xCE\xB1"}}},
        {"accent char", run("\xCC\x82"), {AccentMark{"\xCC\x82"}}},
        {"over bracket char", run("\xE2\x8F\x9E"), {OverMark{"\xE2\x8F\x9E"}}},
        {"under bracket char", run("\xE2\x8F\x9F"), {UnderMark{"\xE2\x8F\x9F"}}},
        {"operator", run("+"), {Op{"+"}}},
        {"empty t", "<m:r><m:t/></m:r>", {}},
        {"stray text", "stray<m:e>text</m:e>  <m:r>bare</m:r>", {}},
        {"comment first", "<m:r><m:t><!--c-->x</m:t></m:r>", {}},
        {"entities", run("&lt;"), {Op{"<"}}},
    });
}

// An element that is present but empty differs from one that is missing. An empty m:num gives an
// empty Row, but a fraction without m:den or an m:sSup without m:sup vanishes while its siblings
// stay. An m:nary is the exception: it keeps its operator and fills in an empty limit. An unknown
// element is dropped together with its content.
TEST(OmmlElements, Structures) {
    // Wraps a single run in the m:e argument that most structures below take.
    const auto e = [](std::string_view s) { return "<m:e>" + run(s) + "</m:e>"; };
    // Property elements only override defaults: parentheses for m:d, the integral sign for m:nary,
    // a bar below for m:bar. A begChr without a value means no opening character, not the default
    // one. The mark type follows the character and not its place: a default m:groupChr sits Over
    // its base but carries an UnderMark. The body of an m:nary or m:func follows as sibling nodes
    // and is not nested in the operator.
    check({
        {"delimiter", "<m:d>" + e("a") + "</m:d>", {Fenced{"(", ")", {MathNode(L{"a"})}}}},
        {"empty begChr", "<m:d><m:dPr><m:begChr/></m:dPr>" + e("a") + "</m:d>", {Fenced{"", ")", {MathNode(L{"a"})}}}},
        {"chars", R"(<m:d><m:dPr><m:begChr m:val="["/><m:endChr m:val="}"/></m:dPr>)" + e("ab") + "</m:d>",
         {Fenced{"[", "}", {MathNode(L{"a"}), MathNode(L{"b"})}}}},
        // Every argument is kept, with the separator between them.
        {"two args", "<m:d>" + e("a") + e("b") + "</m:d>",
         {Fenced{"(", ")", {MathNode(L{"a"}), Middle{"|"}, MathNode(L{"b"})}}}},
        {"sepChr", R"(<m:d><m:dPr><m:sepChr m:val=","/></m:dPr>)" + e("a") + e("b") + "</m:d>",
         {Fenced{"(", ")", {MathNode(L{"a"}), Middle{","}, MathNode(L{"b"})}}}},
        {"empty delimiter", "<m:d><m:e/></m:d>", {Fenced{"(", ")", {}}}},
        {"fraction", "<m:f><m:num>" + run("1") + "</m:num><m:den>" + run("2") + "</m:den></m:f>", {Frac{N{"1"}, N{"2"}}}},
        {"linear fraction", R"(<m:f><m:fPr><m:type m:val="lin"/></m:fPr><m:num/><m:den/></m:f>)", {Frac{Row{}, Row{}}}},
        {"no bar", R"(<m:f><m:fPr><m:type m:val="noBar"/></m:fPr><m:num/><m:den/></m:f>)",
         {Frac{Row{}, Row{}, FracKind::NoLine}}},
        {"fraction without den", "<m:f><m:num/></m:f>" + run("z"), {L{"z"}}},
        {"sqrt", "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/>" + e("x") + "</m:rad>", {Sqrt{L{"x"}}}},
        {"root", "<m:rad><m:deg>" + run("3") + "</m:deg>" + e("x") + "</m:rad>", {Root{N{"3"}, L{"x"}}}},
        {"sum", R"(<m:nary><m:naryPr><m:chr m:val="∑"/><m:limLoc m:val="undOvr"/></m:naryPr><m:sub>)" + run("i") +
                    "</m:sub><m:sup>" + run("n") + "</m:sup>" + e("x") + "</m:nary>",
         {UnderOver{Op{"∑"}, L{"i"}, L{"n"}, true}, L{"x"}}},
        {"integral", "<m:nary><m:sub/><m:sup/><m:e/></m:nary>", {SubSup{Op{"∫"}, Row{}, Row{}}}},
        // An integral with limits above and below asks for them explicitly.
        {"integral limits", R"(<m:nary><m:naryPr><m:limLoc m:val="undOvr"/></m:naryPr><m:sub/><m:sup/><m:e/></m:nary>)",
         {UnderOver{Op{"∫"}, Row{}, Row{}, false}}},
        // A missing limit is empty; the operator stays.
        {"nary without sup", "<m:nary><m:sub>" + run("a") + "</m:sub>" + e("x") + "</m:nary>",
         {SubSup{Op{"∫"}, L{"a"}, Row{}}, L{"x"}}},
        {"accent", "<m:acc>" + e("x") + "</m:acc>", {Over{L{"x"}, AccentMark{"\xCC\x82"}}}},
        {"accent chr", R"(<m:acc><m:accPr><m:chr m:val="̃"/></m:accPr>)" + e("x") + "</m:acc>",
         {Over{L{"x"}, AccentMark{"\xCC\x83"}}}},
        {"bar", "<m:bar>" + e("x") + "</m:bar>", {Under{L{"x"}, UnderMark{"\xCC\xB2"}}}},
        {"bar top", R"(<m:bar><m:barPr><m:pos m:val="top"/></m:barPr>)" + e("x") + "</m:bar>",
         {Over{L{"x"}, OverMark{"\xCC\x85"}}}},
        {"group char", "<m:groupChr>" + e("x") + "</m:groupChr>", {Over{L{"x"}, UnderMark{"\xEF\xB8\xB7"}}}},
        {"group char bottom", R"(<m:groupChr><m:groupChrPr><m:chr m:val="⏟"/><m:pos m:val="bot"/></m:groupChrPr>)" + e("x") + "</m:groupChr>",
         {Under{L{"x"}, UnderMark{"⏟"}}}},
        {"sub", "<m:sSub>" + e("x") + "<m:sub>" + run("2") + "</m:sub></m:sSub>", {Sub{L{"x"}, N{"2"}}}},
        {"sup", "<m:sSup>" + e("x") + "<m:sup>" + run("2") + "</m:sup></m:sSup>", {Sup{L{"x"}, N{"2"}}}},
        {"sup without sup", "<m:sSup>" + e("x") + "</m:sSup>" + run("y"), {L{"y"}}},
        {"subsup", "<m:sSubSup>" + e("x") + "<m:sub>" + run("1") + "</m:sub><m:sup>" + run("n") + "</m:sup></m:sSubSup>",
         {SubSup{L{"x"}, N{"1"}, L{"n"}}}},
        // Pre-scripts are kept on an empty base before the base.
        {"pre-scripts", "<m:sPre><m:sub>" + run("1") + "</m:sub><m:sup>" + run("2") + "</m:sup>" + e("X") + "</m:sPre>",
         {SubSup{Row{}, N{"1"}, N{"2"}}, L{"X"}}},
        {"lim low", "<m:limLow>" + e("lim") + "<m:lim>" + run("x") + "</m:lim></m:limLow>",
         {Under{Function{"lim"}, L{"x"}}}},
        {"lim upp", "<m:limUpp>" + e("x") + "<m:lim>" + run("a") + "</m:lim></m:limUpp>", {Over{L{"x"}, L{"a"}}}},
        {"func", "<m:func><m:fName>" + run("sin") + "</m:fName>" + e("x") + "</m:func>", {Function{"sin"}, L{"x"}}},
        {"box", "<m:box>" + e("x") + "</m:box>", {L{"x"}}},
        {"border box", "<m:borderBox>" + e("x") + "</m:borderBox>", {Boxed{L{"x"}}}},
        {"phantom", "<m:phant>" + e("x") + "</m:phant>", {Phantom{L{"x"}}}},
        {"hyperlink", "<m:hyperlink>" + run("x") + "</m:hyperlink>", {L{"x"}}},
        {"unknown and siblings", "<m:foo>" + run("a") + "</m:foo>" + run("b"), {L{"b"}}},
    });
}

// Alignments and rows are independent: the first case has one alignment for a row of two cells,
// and a matrix without m:mr still keeps its columns. An m:mc without properties adds no column, so
// three of them give two alignments in "justified".
TEST(OmmlElements, Matrices) {
    const auto cell = [](std::string_view s) { return "<m:e>" + run(s) + "</m:e>"; };
    // A count of 99999999 falls back to one column and the unknown justification x to Left. An
    // m:eqArr always expects a Right and a Left column, and each ampersand ends a cell: "y " goes
    // into the first cell and nothing into the second. A row without an ampersand has a single
    // cell.
    check({
        {"no mPr", "<m:m><m:mr>" + cell("a") + "<m:e/></m:mr></m:m>",
         {Matrix{{ColumnAlign::Center}, {{{L{"a"}}, {}}}}}},
        {"zero width cell", "<m:m><m:mr>" + cell("\xE2\x80\x8B") + "</m:mr></m:m>",
         {Matrix{{ColumnAlign::Center}, {{{}}}}}},
        {"justified", R"(<m:m><m:mPr><m:mcs><m:mc><m:mcPr><m:mcJc m:val="left"/></m:mcPr></m:mc>)"
                      R"(<m:mc><m:mcPr><m:mcJc m:val="right"/></m:mcPr></m:mc><m:mc/></m:mcs></m:mPr></m:m>)",
         {Matrix{{ColumnAlign::Left, ColumnAlign::Right}, {}}}},
        // A column description stands for `count` columns.
        {"count", R"(<m:m><m:mPr><m:mcs><m:mc><m:mcPr><m:count m:val="3"/><m:mcJc m:val="center"/></m:mcPr></m:mc>)"
                  R"(</m:mcs></m:mPr></m:m>)",
         {Matrix{{ColumnAlign::Center, ColumnAlign::Center, ColumnAlign::Center}, {}}}},
        {"bad count", R"(<m:m><m:mPr><m:mcs><m:mc><m:mcPr><m:count m:val="99999999"/><m:mcJc m:val="x"/></m:mcPr></m:mc>)"
                      R"(</m:mcs></m:mPr></m:m>)",
         {Matrix{{ColumnAlign::Left}, {}}}},
        {"eqArr", R"(<m:eqArr><m:e><m:r><m:t>x&amp;=1</m:t></m:r></m:e><m:e><m:r><m:t xml:space="preserve">y &amp;</m:t></m:r></m:e></m:eqArr>)",
         {Matrix{{ColumnAlign::Right, ColumnAlign::Left},
                 {{{L{"x"}}, {Op{"="}, N{"1"}}}, {{L{"y"}, Space{2, 9}}, {}}}}}},
        {"eqArr without ampersand", "<m:eqArr>" + cell("a") + "</m:eqArr>",
         {Matrix{{ColumnAlign::Right, ColumnAlign::Left}, {{{L{"a"}}}}}}},
    });
}

}  // namespace
}  // namespace veltro::math
