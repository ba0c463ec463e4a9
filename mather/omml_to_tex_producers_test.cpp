// OMML written by other producers (pandoc, LibreOffice, and fragments in the
// shape Word writes) reads without failure, and the TeX written from it parses
// with KaTeX and with our own TeX reader.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "mather/katex_check.h"
#include "mather/mather.h"

namespace veltro::math {
namespace {

std::vector<std::string> fixture_lines(const std::string& name) {
    std::ifstream in(std::string(VELTRO_SOURCE_DIR) + "/mather/testdata/omml/" + name);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

// The DOCX reader passes the m:oMath element without its own declarations.
std::string undeclared(std::string fragment) {
    static const std::regex declaration(R"( xmlns:\w+="[^"]*")");
    return std::regex_replace(fragment, declaration, "");
}

class Producers : public ::testing::TestWithParam<const char*> {};

TEST_P(Producers, EveryFormulaReadsAndParsesWithKatex) {
    const auto fragments = fixture_lines(GetParam());
    ASSERT_FALSE(fragments.empty());
    std::vector<std::string> tex;
    for (const auto& fragment : fragments) {
        std::string out;
        EXPECT_NO_THROW(out = omml_to_tex("<m:oMathPara>" + fragment + "</m:oMathPara>")) << fragment;
        tex.push_back(out);
        const std::string bare = undeclared(fragment);
        EXPECT_NO_THROW(EXPECT_EQ(omml_to_tex("<m:oMathPara>" + bare + "</m:oMathPara>"), out)) << bare;
        // Our own TeX reader takes what was written.
        const auto back = tex_to_omml(out);
        EXPECT_TRUE(std::holds_alternative<std::string>(back))
            << out << ": " << std::get<MathError>(back).message;
    }
    std::cout << GetParam() << ": " << fragments.size() << " formulas read\n";
    const auto failures = testing::katex_failures(tex);
    if (!failures) GTEST_SKIP() << "node or KaTeX not available";
    for (const auto& [index, message] : *failures) {
        ADD_FAILURE() << "KaTeX rejects " << tex[index] << "\n  " << message << "\n  from " << fragments[index];
    }
    std::cout << GetParam() << ": " << tex.size() - failures->size() << " of " << tex.size()
              << " parse with KaTeX\n";
}

INSTANTIATE_TEST_SUITE_P(Omml, Producers, ::testing::Values("pandoc.txt", "libreoffice.txt", "word-style.txt"));

}  // namespace
}  // namespace veltro::math
