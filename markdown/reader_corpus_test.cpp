// Every example of the CommonMark and GitHub extension specifications goes
// through the reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "markdown/formatter.h"
#include "markdown/reader.h"
#include "markdown/reformat.h"
#include "model/json.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;

// Inputs of the examples: between a line of 32 backticks followed by
// " example" and a line holding a single "."; a right arrow stands for a tab.
std::vector<std::string> example_inputs(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string fence(32, '`');
    std::vector<std::string> inputs;
    std::string line;
    bool in_input = false;
    while (std::getline(in, line)) {
        if (!in_input) {
            if (line.starts_with(fence + " example")) {
                in_input = true;
                inputs.emplace_back();
            }
            continue;
        }
        if (line == ".") {
            in_input = false;
            continue;
        }
        for (std::size_t p; (p = line.find("\u2192")) != std::string::npos;) line.replace(p, 3, "\t");
        inputs.back() += line + "\n";
    }
    return inputs;
}

// The texts of the Markdown files in `dir`.
std::vector<std::string> markdown_files(const fs::path& dir) {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        texts.push_back(text.str());
    }
    return texts;
}

TEST(ReadMarkdownCorpus, EveryExampleReads) {
    const fs::path dir = fs::path(VELTRO_CORPUS_DIR) / "commonmark";
    if (!fs::exists(dir / "spec.txt") || !fs::exists(dir / "extensions.txt")) {
        GTEST_SKIP() << "corpus not found at " << dir;
    }
    std::size_t count = 0;
    for (const char* name : {"spec.txt", "extensions.txt"}) {
        const std::vector<std::string> inputs = example_inputs(dir / name);
        EXPECT_GT(inputs.size(), 20u) << name;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            for (const bool preserve_html : {false, true}) {
                const Pandoc doc = read_markdown(inputs[i], preserve_html);
                EXPECT_EQ(doc.api_version, (std::vector<std::uint32_t>{1, 20}));
                // The tree is whole: it serialises, as valid UTF-8.
                EXPECT_TRUE(utf8::is_valid(pandoc_to_json(doc))) << name << " example " << i + 1;
            }
            ++count;
        }
    }
    EXPECT_GT(count, 600u);
}

// The parse tree freed block by block during the conversion gives the same
// tree (a block read after its memory went would show here, and under
// AddressSanitizer).
TEST(ReadMarkdownCorpus, StagedFreeingChangesNothing) {
    const fs::path corpus(VELTRO_CORPUS_DIR);
    if (!fs::exists(corpus / "commonmark" / "spec.txt")) GTEST_SKIP() << "corpus not found at " << corpus;
    std::vector<std::string> inputs = example_inputs(corpus / "commonmark" / "spec.txt");
    for (const std::string& more : example_inputs(corpus / "commonmark" / "extensions.txt")) inputs.push_back(more);
    for (std::string& text : markdown_files(corpus / "markdown")) inputs.push_back(std::move(text));
    inputs.push_back("A[^n] and ^[inline *note*] | x\n\n| a | b |\n|:-|-:|\n| `c` | [l](u \"t\") |\n\n"
                     "```py\ncode\n```\n\n[^n]: Note with $x$.\n\n- [ ] task\n");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (const bool preserve_html : {false, true}) {
            EXPECT_EQ(pandoc_to_json(md::read_markdown_staged(inputs[i], preserve_html, 0)),
                      pandoc_to_json(read_markdown(inputs[i], preserve_html)))
                << "input " << i;
        }
    }
}

// Markdown made block by block as it is read is the text the whole tree
// gives.
TEST(ReadMarkdownCorpus, ReformatMatchesReadThenFormat) {
    const fs::path corpus(VELTRO_CORPUS_DIR);
    if (!fs::exists(corpus / "commonmark" / "extensions.txt")) GTEST_SKIP() << "corpus not found at " << corpus;
    std::vector<std::string> inputs = example_inputs(corpus / "commonmark" / "extensions.txt");
    for (std::string& text : markdown_files(corpus / "markdown")) inputs.push_back(std::move(text));
    inputs.push_back("---\ntitle: t\n---\n\n- [x] a[^1]\n\n- b\n\n* c\n\n[^1]: note ^[inline]\n");
    for (const FormatOptions& options : {FormatOptions{}, FormatOptions{true, true, true, true}}) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_EQ(reformat_markdown(inputs[i], true, options), format_markdown(read_markdown(inputs[i], true), options))
                << "input " << i;
        }
    }
}

}  // namespace
}  // namespace veltro
