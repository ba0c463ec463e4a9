/*
 * Checks the document counters by comparing whole count maps, so a feature counted twice or under
 * a wrong key fails just as a missed one does. Documents come from Markdown text through
 * read_markdown or from trees built by hand. recorded() runs the collector and reads the values
 * back from the thread's run context, while the slice tests leave that context out and compare
 * DocumentStats directly, a paragraph counted whole against the same paragraph cut up. The kind
 * and character functions get their texts directly, and a very deep tree tests the limit on
 * nesting.
 */
#include "telemetry/document_stats.h"

#include <gtest/gtest.h>

#include "citer/parse.h"
#include "markdown/reader.h"
#include "telemetry/run_context.h"

namespace veltro {
namespace {

using Counts = std::map<std::string, std::uint64_t>;

// What the statistics of a document record.
Counts recorded(const Pandoc& doc) {
    // The run context belongs to the thread, so values an earlier test left there would otherwise
    // end up in this map.
    reset_run_telemetry();
    collect_document_stats(doc);
    Counts out;
    for (const auto& [key, value] : take_run_telemetry()) out[key] = value.get<std::uint64_t>();
    return out;
}

Counts recorded(std::string_view markdown) { return recorded(read_markdown(markdown, true)); }

// Only the keys whose count is not 0.
Counts nonzero(const Counts& counts) {
    // A missing key and a zero look the same in the result, so the presence of the zeros is
    // checked separately, on the empty document.
    Counts out;
    for (const auto& [key, value] : counts)
        if (value != 0) out.emplace(key, value);
    return out;
}

Block para(Inlines inlines) { return Para{std::move(inlines)}; }

TEST(DocumentStats, EmptyDocumentRecordsSixteenZeros) {
    const Counts counts = recorded(Pandoc{});
    // Together with at() below, which throws for a missing key, the exact size rules out extra
    // keys such as a "b_mermaid_" one.
    ASSERT_EQ(counts.size(), 16u);
    for (const StatsCounter& counter : kStatsCounters) EXPECT_EQ(counts.at(std::string(counter.key)), 0u);
}

TEST(DocumentStats, MarkdownFeatures) {
    struct Case {
        const char* markdown;
        Counts expected;  // the non-zero counts
    };
    // Containers and their contents both count as blocks: the two-item list gives 3, the list and
    // one block per item. The second case gives 5: heading, quote, its paragraph, list, and the
    // item's block. In the note case they are the paragraph, the table and one block in each of
    // its two cells. The last case has three code blocks but two diagrams: "Mermaid" matches
    // despite its capital, while mermaid as the second class does not count.
    const Case cases[] = {
        {"- a\n- b\n", {{"b_blocks", 3}, {"b_lists", 1}}},
        {"# T\n\n> q\n\n1. x\n", {{"b_blocks", 5}, {"b_headings", 1}, {"b_quotes", 1}, {"b_lists", 1}}},
        {"x[^1]\n\n[^1]: | a |\n    |---|\n    | b |\n",
         {{"b_blocks", 4}, {"i_footnotes", 1}, {"b_tables", 1}}},  // the note's blocks count too
        {"$a$ and\n\n$$b$$\n", {{"b_blocks", 2}, {"i_math", 1}, {"b_math", 1}}},
        {"![i](a.png) [l](b) <b>x</b>\n\n<div>\nraw\n</div>\n",
         {{"b_blocks", 2}, {"i_images", 1}, {"i_html", 2}, {"b_html", 1}}},
        {"---\ntitle: t\n---\n\ntext\n", {{"b_blocks", 2}, {"b_meta", 1}}},
        // Right-to-left letters count in headings, inline code and raw inlines, not in code blocks or math.
        {"# \xD7\xA9\xD7\x9C\n\n`\xD8\xB9` <i>\xD8\xB9</i> $\xD8\xB9$\n\n```\n\xD8\xB9\n```\n",
         {{"b_blocks", 3}, {"b_headings", 1}, {"b_code", 1}, {"i_html", 2}, {"i_math", 1}, {"c_rtl", 4}}},
        {"```mermaid\ngraph TD\n```\n\n```Mermaid\npie\n```\n\n```{.python .mermaid}\npie\n```\n",
         {{"b_blocks", 3}, {"b_code", 3}, {"b_mermaid", 2}, {"b_mermaid_flowchart", 1}, {"b_mermaid_pie", 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(nonzero(recorded(c.markdown)), c.expected) << c.markdown;
}

// The nine blocks are three raw blocks, the paragraph, the Div, its LineBlock, the definition
// list, and the rule and Null inside it. Format names match in either case but only in full, so
// "HTML" counts and "html5" does not. The five right-to-left letters are one in the citation
// prefix, one in the tex inline, two in the line block and one in the defined term.
TEST(DocumentStats, TreeOnlyNodes) {
    Citation first;
    first.id = "a";
    first.prefix = {Str{"\xD8\xB9"}};
    Citation second;
    second.id = "b";
    Pandoc doc;
    doc.meta.emplace("title", MetaString{"t"});
    doc.blocks = {
        RawBlock{"yaml", "x: 1"},
        RawBlock{"HTML", "<p>"},
        RawBlock{"html5", "<p>"},
        para({Cite{{first, second}, {Str{"[@a; @b]"}}}, RawInline{"Html", "<br>"}, RawInline{"tex", "\xD8\xB9"}}),
        Div{{}, {LineBlock{{{Str{"\xD8\xB9\xD8\xB9"}}}}}},
        DefinitionList{{DefinitionItem{{Emph{{Str{"\xD8\xB9"}}}}, {{HorizontalRule{}}, {Null{}}}}}},
    };
    EXPECT_EQ(nonzero(recorded(doc)), (Counts{{"b_blocks", 9},
                                              {"b_meta", 2},
                                              {"b_html", 1},
                                              {"b_lists", 1},
                                              {"i_citations", 2},
                                              {"i_html", 1},
                                              {"c_rtl", 5}}));
}

TEST(DocumentStats, CitationsWrittenAsTextCountAndTheTreeStays) {
    const Pandoc doc = read_markdown("As [see @a, p. 3; -@b] and @c [p. 4] say; mail x@y.z.\n\n# On @d\n", false);
    const Pandoc before = doc;
    EXPECT_EQ(recorded(doc).at("i_citations"), 4u);
    EXPECT_EQ(doc, before);
}

// Counted as the Cite inlines they would become: a copy walked beforehand
// (which keeps no "@" outside its Cite inlines) counts the same.
TEST(DocumentStats, TextCitationsCountAsTheirCiteInlines) {
    const Pandoc doc =
        read_markdown("As [\u05D0 @a, p. 3; -@b] and @c [p. \u05D1] say.\n\n# On @d\n\n> *[@e]*\n", false);
    // walk_citations changes the blocks it is given, so it works on a copy and doc keeps its
    // citations as text.
    Pandoc walked = doc;
    citer::walk_citations(walked.blocks);
    const Counts counts = recorded(doc);
    EXPECT_EQ(counts, recorded(walked));
    EXPECT_EQ(counts.at("i_citations"), 5u);
    EXPECT_EQ(counts.at("c_rtl"), 4u);  // the texts, and the prefix and suffix made of them
}

// One paragraph's inlines counted as they come in slices of `size`.
DocumentStats count_in_slices(const Inlines& inlines, std::size_t size) {
    DocumentStats sliced;
    ParagraphStats paragraph(sliced);
    // The last slice may be shorter: 13 inlines in slices of 4 come as 4, 4, 4 and 1. The spans
    // point into the caller's vector, which outlives the loop, so each slice stays in place as
    // add() requires.
    for (std::size_t at = 0; at < inlines.size(); at += size)
        paragraph.add(std::span(inlines).subspan(at, std::min(size, inlines.size() - at)));
    paragraph.finish();
    return sliced;
}

// A paragraph counted a slice at a time counts as it does whole, also when
// a cut falls inside a citation written across several texts.
TEST(DocumentStats, ParagraphInSlicesCountsAsWhole) {
    // The six citations are @doe, @e, @f, @g, @h and @i. Slices of one spread "[see @doe, p. ...]"
    // over three add() calls, and the Emph and the Note bring nested inlines and blocks between
    // the texts.
    const Inlines inlines = {Str{"[see"}, Str{" @d"}, Str{"oe, p. \u05D0]"}, Space{}, Str{"x@y"}, Str{".z"},
                             Emph{{Str{"@e"}}}, Str{"@f"}, Note{{para({Str{"@g"}})}},
                             Math{MathType::InlineMath, "x"}, Str{"["}, Str{"@h"}, Str{"; @i]"}};
    DocumentStats whole;
    const Block block = para(inlines);
    add_document_blocks_stats({&block, 1}, whole);
    // Pins the whole count first, since two equally wrong counts would agree below.
    ASSERT_EQ(whole.i_citations, 6u);
    for (std::size_t size = 1; size <= 4; ++size) {
        const DocumentStats sliced = count_in_slices(inlines, size);
        for (const StatsCounter& counter : kStatsCounters)
            EXPECT_EQ(sliced.*counter.member, whole.*counter.member) << counter.key << ", slices of " << size;
    }
}

// Before its first "@" a long run of texts is carried into the next slice
// only in part: brackets, a guard character and empty texts at the cuts.
TEST(DocumentStats, ParagraphInSlicesKeepsWhatBracketsNeed) {
    const std::string long_text(40, 'x');
    // The bracket may open several texts before the "@", be closed again before it, or close and
    // reopen; empty texts can separate the "@" from the character that stands before it. A
    // right-to-left letter in a bracket counts again in the citation's prefix, so a piece lost
    // between slices can show in c_rtl even where i_citations agrees.
    const std::vector<Inlines> cases = {
        {Str{"[x"}, Str{"y"}, Str{"z"}, Str{"@d]"}},
        {Str{"["}, Str{"\u05D0"}, Str{""}, Str{""}, Str{"@d]"}},
        {Str{"[a]"}, Str{"b"}, Str{"c"}, Str{"@d"}},
        {Str{"]x["}, Str{"\u05D0"}, Str{""}, Str{"y"}, Str{"@z]"}},
        {Str{"[a"}, Str{"b]"}, Str{"c"}, Str{"@d]"}},
        {Str{"[a"}, Str{"b]"}, Str{"c["}, Str{"d"}, Str{"x@e]"}},
        {Str{"a"}, Str{"b"}, Str{"c"}, Str{"@d"}},
        {Str{"a"}, Str{" "}, Str{""}, Str{""}, Str{"@d"}},
        {Str{"["}, Str{""}, Str{"]"}, Str{""}, Str{""}, Str{"@d"}},
        {Str{"[" + long_text}, Str{long_text + "]"}, Str{long_text}, Str{"[\u05D1"}, Str{long_text}, Str{"@k]"}},
        {Str{long_text + "[" + long_text}, Str{""}, Str{"x"}, Str{"-@k;"}, Str{"@j]"}, Space{}, Str{"@m"}},
        {Str{"[x"}, Space{}, Str{"y"}, Str{"@z]"}, Str{"a"}, Str{"@b"}},
    };
    for (const Inlines& inlines : cases) {
        DocumentStats whole;
        const Block block = para(inlines);
        add_document_blocks_stats({&block, 1}, whole);
        for (std::size_t size = 1; size <= 4; ++size) {
            const DocumentStats sliced = count_in_slices(inlines, size);
            // The loop variable refers to the element itself, so its distance from cases.data() is
            // the index of the failing case.
            for (const StatsCounter& counter : kStatsCounters)
                EXPECT_EQ(sliced.*counter.member, whole.*counter.member)
                    << counter.key << ", slices of " << size << ", case " << (&inlines - cases.data());
        }
    }
}

TEST(DocumentStats, FolderCountsTogetherAndReportsOnce) {
    Pandoc with_meta;
    with_meta.meta.emplace("a", MetaBool{true});
    with_meta.blocks = {RawBlock{"yaml", ""}};
    Pandoc plain;
    plain.blocks = {para({Str{"x"}})};
    // The same document is listed twice and counts at each mention. Its yaml block counts as
    // metadata although its text is empty.
    const Pandoc* docs[] = {&with_meta, &plain, &with_meta};
    reset_run_telemetry();
    collect_folder_stats(docs);
    const auto values = take_run_telemetry();
    EXPECT_EQ(values.at("b_meta"), 4);  // two documents with metadata, two yaml blocks
    EXPECT_EQ(values.at("b_blocks"), 3);
}

TEST(DocumentStats, MermaidKinds) {
    // Front matter, "%%" lines and leading white space are passed over, and the first word then
    // decides. It ends at a line end, a semicolon or a space, U+3000 included, so "graph TD;A-->B"
    // gives flowchart. Suffixes such as "-v2" do not matter for classDiagram, but plain "block" is
    // unknown while "block-beta" is a block diagram.
    const std::pair<const char*, const char*> cases[] = {
        {"---\ntitle: x\n---\n%% note\n\n  sequenceDiagram\n  A->>B: hi", "sequence"},
        {"graph TD;A-->B", "flowchart"},
        {"flowchart;", "flowchart"},
        {"C4Context\n", "c4"},
        {"c4", "c4"},
        {"c", "unknown"},
        {"block\n", "unknown"},
        {"block-beta\n", "block"},
        {"---\ntitle: never closed\ngraph TD", "unknown"},
        {"", "unknown"},
        {"%% only a comment", "unknown"},
        {"\r\n\u00A0stateDiagram-v2\r\n", "state"},
        {"classDiagram-v2", "class"},
        {"erDiagram", "er"},
        {"xychart-beta", "xychart"},
        {"requirement-diagram", "requirement"},
        {"architecture-beta", "architecture"},
        {"gitGraph", "gitgraph"},
        {"quadrantChart", "quadrant"},
        {"zenuml", "zenuml"},
        {"pie\u3000title x", "pie"},
    };
    for (const auto& [code, kind] : cases) EXPECT_EQ(mermaid_kind(code), kind) << code;
}

TEST(DocumentStats, RightToLeftRanges) {
    // Both ends of each range are tested with neighbours outside: U+058F and U+0900 do not count,
    // U+0590 and U+08FF do.
    EXPECT_EQ(count_rtl_chars("a\u058F\u0590\u08FF\u0900"), 2u);
    EXPECT_EQ(count_rtl_chars("\uFB1C\uFB1D\uFDFF\uFE00\uFE70\uFEFF\uFF00"), 4u);
    // 0xD8 would begin a two-byte Arabic letter, but the text ends before its second byte.
    EXPECT_EQ(count_rtl_chars("\xFF\xD8"), 0u);  // broken bytes count as nothing
}

TEST(DocumentStats, DeepTreesAreCountedToACap) {
    Block deep = para({Str{"x"}});
    for (int i = 0; i < 3000; ++i) {
        // Moving the tree into a new vector avoids copying the levels built so far on each of the
        // 3000 rounds.
        Blocks inner;
        inner.push_back(std::move(deep));
        deep = BlockQuote{std::move(inner)};
    }
    Pandoc doc;
    doc.blocks.push_back(std::move(deep));
    const Counts counts = recorded(doc);
    // The bounds are loose: the count must stop short of the full depth, yet a tree some 900
    // quotes deep must still be counted.
    EXPECT_GT(counts.at("b_quotes"), 900u);
    EXPECT_LT(counts.at("b_quotes"), 3000u);
}

}  // namespace
}  // namespace veltro
