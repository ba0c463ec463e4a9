/*
 * Runs OMML fragments through the whole conversion and checks the TeX text, or the message of the
 * exception for broken XML. Where the exact TeX matters less than its being readable, the result
 * goes back through the project's own TeX tokenizer and parser, or through tex_to_omml. The tests
 * wrap their m:oMath in an m:oMathPara with no namespace declarations.
 */
#include "mather/mather.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "mather/readers/tex/parser.h"

namespace veltro::math {
namespace {

std::string wrapped(std::string_view omath) {
    return "<m:oMathPara>" + std::string(omath) + "</m:oMathPara>";
}

TEST(OmmlToTex, ConvertsAFormulaAsTheDocxReaderPassesIt) {
    const std::string omath =
        "<m:oMath><m:sSup><m:e><m:r><m:t>x</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup>"
        "<m:r><m:t>+</m:t></m:r><m:f><m:num><m:r><m:t>1</m:t></m:r></m:num><m:den><m:r><m:t>n</m:t></m:r>"
        "</m:den></m:f></m:oMath>";
    // The superscript comes out braced even for a single digit; the second case shows that an
    // empty formula gives an empty string, not a failure.
    EXPECT_EQ(omml_to_tex(wrapped(omath)), "x^{2} + \\frac{1}{n}");
    EXPECT_EQ(omml_to_tex(wrapped("<m:oMath></m:oMath>")), "");
}

// A bare "]" would end the optional argument of \sqrt early, so the degree must sit in braces
// inside the square brackets. Only begChr is given, so the fence opens with "[" and closes with
// the default ")".
TEST(OmmlToTex, BracketsInARootDegreeAreBraced) {
    const std::string radicand = "<m:e><m:r><m:t>x</m:t></m:r></m:e>";
    const std::string open_only = "<m:oMath><m:rad><m:deg><m:d><m:dPr><m:begChr m:val=\"[\"/></m:dPr><m:e><m:r>"
                                  "<m:t>l</m:t></m:r></m:e></m:d></m:deg>" + radicand + "</m:rad></m:oMath>";
    const std::string tex = omml_to_tex(wrapped(open_only));
    // Comparing rfind at position 0 with 0 makes this a prefix test.
    EXPECT_EQ(tex.rfind("\\sqrt[{", 0), 0u) << tex;
    const auto back = parse_tex_tokens(tokenize_tex(tex, true));
    EXPECT_FALSE(std::holds_alternative<TexParseError>(back)) << tex;
}

TEST(OmmlToTex, LongRunsOfBracketsReadBack) {
    // Lone or matched, in an aligned environment inside \left. \right. or
    // not: the TeX reads back (it nested past the depth cap while each
    // bracket looked for its partner).
    for (const std::string& run : {std::string(600, '['), std::string(300, '[') + std::string(300, ']'),
                                  std::string(600, ']')}) {
        const std::string text = "<m:r><m:t>" + run + "</m:t></m:r>";
        // Each run is tried bare, then in both rows of an equation array inside a fence whose two
        // delimiters are empty.
        for (const std::string& omath :
             {"<m:oMath>" + text + "</m:oMath>",
              "<m:oMath><m:d><m:dPr><m:begChr m:val=\"\"/><m:endChr m:val=\"\"/></m:dPr><m:e><m:eqArr><m:e>" + text +
                  "</m:e><m:e>" + text + "</m:e></m:eqArr></m:e></m:d></m:oMath>"}) {
            const std::string tex = omml_to_tex(wrapped(omath));
            const auto back = parse_tex_tokens(tokenize_tex(tex, true));
            EXPECT_FALSE(std::holds_alternative<TexParseError>(back)) << tex.substr(0, 80);
        }
    }
    // A row that starts with a bracket is set off from the line break, which
    // would take the bracket as its spacing argument and swallow the row.
    const std::string rows = "<m:oMath><m:eqArr><m:e><m:r><m:t>a</m:t></m:r></m:e><m:e><m:r><m:t>[b]</m:t></m:r></m:e>"
                             "</m:eqArr></m:oMath>";
    const std::string tex = omml_to_tex(wrapped(rows));
    EXPECT_NE(tex.find("\\\\ {}\\lbrack b"), std::string::npos) << tex;
    const auto omml = tex_to_omml(tex);
    ASSERT_TRUE(std::holds_alternative<std::string>(omml)) << tex;
    EXPECT_NE(std::get<std::string>(omml).find(">b<"), std::string::npos) << std::get<std::string>(omml);
}

TEST(OmmlToTex, UnreadableFragmentFailsWithTheXmlMessage) {
    try {
        // The run is still open when m:oMath closes, which is what makes the tag mismatched.
        omml_to_tex(wrapped("<m:oMath><m:r></m:oMath>"));
        FAIL() << "no failure";
    } catch (const OmmlError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error parsing XML: mismatched tag", 0), 0u) << e.what();
    }
    try {
        omml_to_tex(R"(<m:oMathPara a="1"><m:oMath/></m:oMathPara>)");
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Error parsing XML: an unknown namespace prefix"), std::string::npos);
    }
}

}  // namespace
}  // namespace veltro::math
