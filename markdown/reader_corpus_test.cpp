// Every example of the CommonMark and GitHub extension specifications goes
// through the reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "markdown/reader.h"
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

}  // namespace
}  // namespace veltro
