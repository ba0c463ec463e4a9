// Converts the formula fixture and checks that nearly all of it converts and
// that every result is well-formed XML.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/xml_tree.h"
#include "mather/mather.h"

namespace veltro::math {
namespace {

constexpr std::string_view kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Takes one formula per line and skips blank lines and lines starting with '#'. A fixture that
// cannot be opened yields an empty vector, which the size assertion in the test then reports.
std::vector<std::string> read_formulas() {
    std::ifstream in(std::string(VELTRO_SOURCE_DIR) + "/mather/testdata/formulas.txt");
    std::vector<std::string> formulas;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') formulas.push_back(line);
    return formulas;
}

// The document as a fragment inside a root that declares the w: prefix the
// marked runs use.
std::string wrapped(const std::string& document) {
    // An XML declaration is legal only at the very start of a document, so it is cut off before
    // the text goes inside the wrapper. This relies on the declaration being present, as find() is
    // not checked.
    const auto body = document.substr(document.find("?>") + 2);
    return "<wrapper xmlns:w=\"" + std::string(kWordNamespace) + "\">" + body + "</wrapper>";
}

bool have_xmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

TEST(TexToOmmlCorpus, ConvertsAndIsWellFormed) {
    const auto formulas = read_formulas();
    // Fatal rather than EXPECT, since an empty list would make the share below a division by zero.
    ASSERT_GE(formulas.size(), 300u);

    std::vector<std::string> documents;
    std::ostringstream failures;
    for (const auto& tex : formulas) {
        auto result = tex_to_omml(tex);
        if (auto* doc = std::get_if<std::string>(&result)) {
            documents.push_back(wrapped(*doc));
        } else {
            failures << "  " << tex << "\n    -> " << std::get<MathError>(result).message << "\n";
        }
    }
    const double share = static_cast<double>(documents.size()) / static_cast<double>(formulas.size());
    std::printf("converted %zu of %zu formulas (%.1f%%)\n", documents.size(), formulas.size(), share * 100);
    if (!failures.str().empty()) std::printf("not converted:\n%s", failures.str().c_str());
    // With exactly 300 formulas this tolerates six failures: 294 / 300 is 0.98.
    EXPECT_GE(share, 0.98);

    for (const auto& doc : documents) {
        EXPECT_NO_THROW(xml::parse_tree(doc, xml::TreeOptions{.max_depth = 100000, .max_nodes = 0})) << doc;
    }

    if (!have_xmllint()) {
        std::printf("xmllint not found: checked with the built-in XML reader only\n");
        return;
    }
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("omml_corpus_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string command = "xmllint --noout";
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const auto path = dir / ("f" + std::to_string(i) + ".xml");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before xmllint reads it.
        std::ofstream(path, std::ios::binary) << documents[i];
        command += " " + path.string();
    }
    // popen() captures standard output alone, while xmllint reports errors on standard error. With
    // --noout a good run prints nothing, hence the check for empty output below.
    command += " 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
        const int status = ::pclose(pipe);
        EXPECT_EQ(status, 0) << output;
    } else {
        ADD_FAILURE() << "cannot run xmllint";
    }
    EXPECT_EQ(output, "");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltro::math
