// TeX -> OMML -> TeX -> OMML over the formula corpus: the second OMML equals
// the first for nearly every formula, and the TeX written in between parses
// with KaTeX.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "common/error.h"
#include "mather/katex_check.h"
#include "mather/mather.h"

namespace veltro::math {
namespace {

std::vector<std::string> read_formulas() {
    std::ifstream in(std::string(VELTRO_SOURCE_DIR) + "/mather/testdata/formulas.txt");
    std::vector<std::string> formulas;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') formulas.push_back(line);
    }
    return formulas;
}

// What the DOCX writer stores and the DOCX reader hands back: the content of
// the m:oMath element, in a bare m:oMath inside a bare m:oMathPara.
std::string stored_formula(std::string omml) {
    constexpr std::string_view kEmpty = "<m:oMath />";
    if (const auto pos = omml.find(kEmpty); pos != std::string::npos) {
        omml.replace(pos, kEmpty.size(), "<m:oMath></m:oMath>");
    }
    const auto begin = omml.find("<m:oMath>");
    const auto end = omml.rfind("</m:oMath>");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
    const auto content = omml.substr(begin + 9, end - begin - 9);
    return "<m:oMathPara><m:oMath>" + content + "</m:oMath></m:oMathPara>";
}

struct RoundTrip {
    std::size_t converted = 0;  // formulas the TeX reader accepts
    std::size_t same = 0;       // whose second OMML equals the first
    std::vector<std::string> originals, written, differences, unreadable;
};

const RoundTrip& round_trip() {
    static const RoundTrip result = [] {
        RoundTrip r;
        for (const auto& tex : read_formulas()) {
            auto first = tex_to_omml(tex);
            if (!std::holds_alternative<std::string>(first)) continue;  // the TeX reader's own failures
            ++r.converted;
            const auto& omml1 = std::get<std::string>(first);
            std::string tex1;
            try {
                tex1 = omml_to_tex(stored_formula(omml1));
            } catch (const Error& e) {
                r.unreadable.push_back(tex + ": " + e.what());
                continue;
            }
            r.originals.push_back(tex);
            r.written.push_back(tex1);
            const auto second = tex_to_omml(tex1);
            if (const auto* omml2 = std::get_if<std::string>(&second); omml2 && *omml2 == omml1) {
                ++r.same;
            } else {
                r.differences.push_back(tex + "  ->  " + tex1);
            }
        }
        return r;
    }();
    return result;
}

TEST(OmmlToTexRoundTrip, SecondOmmlEqualsTheFirst) {
    const auto& r = round_trip();
    if (r.converted == 0) GTEST_SKIP() << "no formula corpus";
    EXPECT_TRUE(r.unreadable.empty()) << r.unreadable.front();
    const double share = 100.0 * static_cast<double>(r.same) / static_cast<double>(r.converted);
    std::cout << "round trip: " << r.same << " of " << r.converted << " formulas give the same OMML (" << share
              << "%)\n";
    for (const auto& d : r.differences) std::cout << "  differs: " << d << "\n";
    EXPECT_GE(share, 95.0);
}

TEST(OmmlToTexRoundTrip, WrittenTexParsesWithKatex) {
    const auto& r = round_trip();
    if (r.written.empty()) GTEST_SKIP() << "no formula corpus";
    // Also where KaTeX rejects the original: what we write must parse.
    const auto failures = testing::katex_failures(r.written);
    if (!failures) GTEST_SKIP() << "node or KaTeX not available";
    for (const auto& [index, message] : *failures) {
        ADD_FAILURE() << "KaTeX rejects " << r.written[index] << "\n  written from " << r.originals[index] << "\n  "
                      << message;
    }
    std::cout << "KaTeX: " << r.written.size() - failures->size() << " of " << r.written.size()
              << " written formulas parse\n";
}

}  // namespace
}  // namespace veltro::math
