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
    EXPECT_EQ(omml_to_tex(wrapped(omath)), "x^{2} + \\frac{1}{n}");
    EXPECT_EQ(omml_to_tex(wrapped("<m:oMath></m:oMath>")), "");
}

TEST(OmmlToTex, BracketsInARootDegreeAreBraced) {
    const std::string radicand = "<m:e><m:r><m:t>x</m:t></m:r></m:e>";
    const std::string open_only = "<m:oMath><m:rad><m:deg><m:d><m:dPr><m:begChr m:val=\"[\"/></m:dPr><m:e><m:r>"
                                  "<m:t>l</m:t></m:r></m:e></m:d></m:deg>" + radicand + "</m:rad></m:oMath>";
    const std::string tex = omml_to_tex(wrapped(open_only));
    EXPECT_EQ(tex.rfind("\\sqrt[{", 0), 0u) << tex;
    const auto back = parse_tex_tokens(tokenize_tex(tex, true));
    EXPECT_FALSE(std::holds_alternative<TexParseError>(back)) << tex;
}

TEST(OmmlToTex, UnreadableFragmentFailsWithTheXmlMessage) {
    try {
        omml_to_tex(wrapped("<m:oMath><m:r></m:oMath>"));
        FAIL() << "no failure";
    } catch (const Error& e) {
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
