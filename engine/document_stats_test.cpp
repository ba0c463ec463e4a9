// The statistics each command records, on real documents of the corpus
// and on a small document of our own for what the corpus lacks (right-to-
// left text, Mermaid kinds, math). The expected counts were checked by
// hand against the sources and against pandoc's reading of them.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/test_support.h"
#include "telemetry/document_stats.h"
#include "telemetry/run_context.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using testing::run;
using Counts = std::map<std::string, std::uint64_t>;

const fs::path kCorpus = VELTRO_CORPUS_DIR;

// The statistics the last run recorded: every counter and Mermaid key.
Counts recorded_stats() {
    Counts out;
    for (const auto& [key, value] : run_telemetry_snapshot()) {
        bool counter = key.starts_with("b_mermaid_");
        for (const StatsCounter& c : kStatsCounters) counter = counter || key == c.key;
        if (counter) out[key] = value.get<std::uint64_t>();
    }
    return out;
}

// The sixteen counters in report order, then the Mermaid kinds.
Counts stats(std::vector<std::uint64_t> sixteen, Counts mermaid = {}) {
    Counts out = std::move(mermaid);
    for (std::size_t i = 0; i < 16; ++i) out[std::string(kStatsCounters[i].key)] = sixteen.at(i);
    return out;
}

constexpr const char* kOwn =
    "---\ntitle: own\n---\n\n"
    "# \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D world\n\n"                       // 4 Hebrew letters
    "Text `\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85` and $x^2$ with a note[^n].\n\n"  // 4 Arabic letters
    "[^n]: See ![pic](data:image/png;base64,iVBORw0KGgo=).\n\n"
    "$$\\sum_i i$$\n\n"
    "> quoted\n\n"
    "```mermaid\n%% c\nsequenceDiagram\n```\n\n"
    "```mermaid\ngraph LR\n```\n\n"
    "```mermaid\nflowchart\n```\n\n"
    "```js\n\xD8\xB3\n```\n";

class DocumentStatsOfCommands : public testing::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        reset_run_telemetry();
    }
    void TearDown() override {
        reset_run_telemetry();
        ScratchTest::TearDown();
    }
};

TEST_F(DocumentStatsOfCommands, HandCheckedDocuments) {
    testing::spit(path("own.md"), kOwn);
    fs::create_directories(path("folder/sub"));
    testing::spit(path("folder/own.md"), kOwn);
    testing::spit(path("folder/sub/list.md"), "---\na: 1\n---\n\n- item\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;  // the command with its input; output and folder follow
        fs::path needs;                 // skipped when missing
        Counts expected;
    };
    //                 blocks head lists quote code table html bmath meta img imath note cite ihtml rtl mermaid
    const fs::path docx = kCorpus / "docx";
    const Case cases[] = {
        // 254 headings, 22 bullet and 1 ordered list, 1 quote, 305 fenced code blocks, 4 notes; the
        // 1775 blocks are those plus 1186 paragraphs, 5 rules and the front matter, which counts
        // in b_meta (pandoc agrees on every count but the front matter, which it takes as metadata).
        {"pandoc manual, write",
         {"write", (kCorpus / "markdown/pandoc-manual.md").string(), path("out.docx")},
         kCorpus / "markdown/pandoc-manual.md",
         stats({1775, 254, 23, 1, 305, 0, 0, 0, 1, 0, 0, 4, 0, 0, 0, 0})},
        // A heading, five paragraphs outside the three tables (four empty) and 16 + 4 + 12 cell paragraphs.
        {"tables.docx, read", {"read", (docx / "tables.docx").string(), path("out.json")}, docx / "tables.docx",
         stats({40, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        // Two ordered and three bullet lists (the last item's own numbering continues the bullet list here;
        // pandoc starts a sixth list), a heading and eleven paragraphs.
        {"lists.docx, read-format", {"read-format", (docx / "lists.docx").string(), path("out.md")},
         docx / "lists.docx", stats({17, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        // A heading, an empty paragraph, a paragraph with a footnote and an endnote of one paragraph each.
        {"notes.docx, read", {"read", (docx / "notes.docx").string(), path("out.json")}, docx / "notes.docx",
         stats({5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0})},
        // Two pictures, one inside a link, in two paragraphs and an empty one.
        {"inline_images.docx, read-format",
         {"read-format", (docx / "inline_images.docx").string(), path("out.md")},
         docx / "inline_images.docx",
         stats({3, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0})},
        // Front matter, heading, paragraph, the note's paragraph, display math paragraph, quote with its
        // paragraph, three Mermaid and one other code block; 4 Hebrew + 4 Arabic letters outside code
        // blocks (the one in the code block does not count).
        {"own document, write",
         {"write", path("own.md"), path("own.docx")},
         {},
         stats({11, 1, 0, 1, 4, 0, 0, 1, 1, 1, 1, 1, 0, 0, 8, 3}, {{"b_mermaid_flowchart", 2}, {"b_mermaid_sequence", 1}})},
        // Back from DOCX: the front matter comes back as a latex raw block, the four code blocks as one
        // Mermaid block whose first line is sequenceDiagram, the display formula as inline math.
        {"own document back from DOCX, read",
         {"read", path("own.docx"), path("own.json")},
         {},
         stats({8, 1, 0, 1, 1, 0, 0, 0, 0, 0, 2, 1, 0, 0, 8, 1}, {{"b_mermaid_sequence", 1}})},
        // Both documents together, one report: the list document adds its front matter, a list and its item.
        {"folder import",
         {"import-folder", path("folder"), path("folder.docx")},
         {},
         stats({14, 1, 1, 1, 4, 0, 0, 1, 2, 1, 1, 1, 0, 0, 8, 3}, {{"b_mermaid_flowchart", 2}, {"b_mermaid_sequence", 1}})},
    };
    for (const auto& c : cases) {
        if (!c.needs.empty() && !fs::exists(c.needs)) {
            std::printf("skipped %s: %s is missing\n", c.name, c.needs.c_str());
            continue;
        }
        std::vector<std::string> args = c.args;
        args.push_back(dir_.string());
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.error;
        EXPECT_EQ(recorded_stats(), c.expected) << c.name;
    }
}

// Under the cap of 50 keys the statistics go before the writer's counts:
// with every Mermaid kind and seven kinds of writer counts, one of the
// writer's is dropped, never a statistic.
TEST_F(DocumentStatsOfCommands, UnderTheKeyCapStatisticsComeBeforeTheWritersCounts) {
    const char* first_lines[] = {
        "flowchart", "sequenceDiagram", "classDiagram", "stateDiagram", "erDiagram", "journey", "gantt",
        "pie", "mindmap", "timeline", "gitGraph", "quadrantChart", "xychart-beta", "block-beta",
        "architecture-beta", "sankey-beta", "packet-beta", "radar-beta", "requirementDiagram", "zenuml",
        "kanban", "treemap", "info", "C4Context", "nonsense",
    };
    std::string markdown;
    for (const char* line : first_lines) markdown += std::string("```mermaid\n") + line + "\n```\n\n";
    markdown +=
        "![r](https://example.com/a.png) ![m](missing.png) ![d](data:image/png;base64,@@) ![u](text.png) "
        "![ok](data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==) "
        "$\\left($\n";
    testing::spit(path("many.md"), markdown);
    testing::spit(path("text.png"), "not a picture");
    ASSERT_EQ(run({"write", path("many.md"), path("many.docx"), dir_.string()}).status, 0);

    const RunTelemetryContext recorded = run_telemetry_snapshot();
    EXPECT_EQ(recorded.size(), kMaxRunTelemetryKeys);
    const Counts statistics = recorded_stats();
    EXPECT_EQ(statistics.size(), 16u + std::size(first_lines));
    EXPECT_EQ(statistics.at("b_mermaid"), std::size(first_lines));
    for (const char* key : {"encoding", "replacement_char_count", "b_task_list"}) EXPECT_TRUE(recorded.contains(key)) << key;
    std::size_t writer_counts = 0;
    for (const char* key : {"e_images", "e_images_remote", "e_images_data", "e_images_missing",
                            "e_images_unreadable", "i_images_data", "e_math"})
        writer_counts += recorded.contains(key);
    EXPECT_EQ(writer_counts, 6u);
}

// read counts the whole tree, read-format block by block as it writes
// (a long paragraph a slice at a time): both must count the same.
TEST_F(DocumentStatsOfCommands, ReadAndReadFormatCountTheSame) {
    std::string words;
    for (int i = 0; i < 6000; ++i) words += "w" + std::to_string(i) + (i % 7 == 0 ? " *e* " : " ");
    testing::spit(path("long.md"), "# Long\n\n" + words + "\n\nAfter it [@doe99].\n");
    ASSERT_EQ(run({"write", path("long.md"), path("long.docx"), dir_.string()}).status, 0);
    std::vector<fs::path> inputs = {path("long.docx")};
    for (const auto& e : fs::directory_iterator(kCorpus / "docx"))
        if (e.path().extension() == ".docx") inputs.push_back(e.path());
    std::sort(inputs.begin() + 1, inputs.end());
    for (const fs::path& input : inputs) {
        const auto read = run({"read", input.string(), path("out.json"), path("media-read")});
        const Counts from_read = recorded_stats();
        const auto read_format = run({"read-format", input.string(), path("out.md"), path("media-format")});
        const Counts from_read_format = recorded_stats();
        ASSERT_EQ(read.status, read_format.status) << input << ": " << read.error << " / " << read_format.error;
        if (read.status == 0) {
            EXPECT_EQ(from_read_format, from_read) << input.filename();
        }
    }
}

}  // namespace
}  // namespace veltro
