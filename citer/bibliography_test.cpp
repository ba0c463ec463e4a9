/*
 * Follows a citation from Markdown text to its rendered form. walk_citations runs over the blocks
 * first, collect_citation_ids then gathers the groups from the same blocks, and
 * format_bibliography gives one cite for each group, in the same order, with the shared reference
 * list and the warnings. The rendered pieces are compared as plain text, flattened by text_of.
 */
#include "citer/bibliography.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/scratch_testing.h"

namespace veltro::citer {
namespace {

namespace fs = std::filesystem;

class FormatBibliography : public test_support::ScratchTest {};

// The text pieces of a rendered citation, in order.
std::string text_of(const RenderedCitation& citation) {
    std::string out;
    // A stack in place of recursion: elements are pushed last to first, so that they pop in
    // reading order. Its pointers lead into the citation, which has to outlive the walk.
    std::vector<const RenderedElement*> stack;
    for (auto it = citation.rbegin(); it != citation.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        const RenderedElement& element = *stack.back();
        stack.pop_back();
        // Any other kind of element adds nothing to the text.
        if (const auto* piece = std::get_if<TextPiece>(&element.variant())) out += piece->text;
        else if (const auto* link = std::get_if<LinkPiece>(&element.variant())) out += link->text.text;
        else if (const auto* node = std::get_if<ElementNode>(&element.variant()))
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(&*it);
    }
    return out;
}

TEST_F(FormatBibliography, EachCiteHasItsCitationItsMissingKeysAndWhatFollows) {
    test_support::spit(dir_ / "references.bib",
                       "@book{doe01, author = {Doe, Jane}, title = {A Book}, publisher = {Press}, year = 2001}\n"
                       "@article{roe05, author = {Roe, Richard}, title = {Another}, journal = {J}, year = 2005}\n");
    // One paragraph of text, as the Markdown reader would give it.
    Blocks blocks{Para{{Str{"[@doe01; @gone] and [@gone; @also-gone] and as @roe05. said [-@doe01, p. 4]"}}}};
    walk_citations(blocks);
    const std::vector<CitationGroup> groups = collect_citation_ids(blocks);
    // Two bracketed groups with two keys each, the bare key, and the bracketed one with a locator.
    ASSERT_EQ(groups.size(), 4u);
    const std::vector<fs::path> paths = {dir_ / "references.bib"};
    CitationThreads threads;
    const FormattedBibliography out = format_bibliography(groups, paths, "apa", threads);

    ASSERT_EQ(out.cites.size(), 4u);
    // One key that is found is enough for a citation; the other is only listed as missing.
    ASSERT_TRUE(out.cites[0].citation);
    EXPECT_EQ(text_of(*out.cites[0].citation), "(Doe, 2001)");
    EXPECT_EQ(out.cites[0].missing, std::vector<std::string>{"gone"});
    // With no key found there is nothing to render, so the citation stays empty.
    EXPECT_FALSE(out.cites[1].citation);
    EXPECT_EQ(out.cites[1].missing, (std::vector<std::string>{"gone", "also-gone"}));
    // The bare key's full stop follows its citation.
    ASSERT_TRUE(out.cites[2].citation);
    EXPECT_EQ(text_of(*out.cites[2].citation), "Roe (2005)");
    EXPECT_EQ(out.cites[2].after, ".");
    // The "-" before the key leaves out the author, so only the year and the page remain.
    EXPECT_EQ(text_of(*out.cites[3].citation), "(2001, p. 4)");
    // One warning for each use of a missing key, not for each distinct key: "gone" stands in two
    // groups and is reported twice.
    EXPECT_EQ(out.warnings, (std::vector<std::string>{"Missing citation key: gone", "Missing citation key: gone",
                                                      "Missing citation key: also-gone"}));
    // doe01 is cited in the first and the last group but listed once.
    EXPECT_EQ(out.references.entries.size(), 2u);
    EXPECT_TRUE(out.references.hanging_indent);
}

TEST_F(FormatBibliography, OnlyMissingKeysGiveNoReferences) {
    Blocks blocks{Para{{Str{"[@gone]"}}}};
    walk_citations(blocks);
    CitationThreads threads;
    const FormattedBibliography out = format_bibliography(collect_citation_ids(blocks), {}, "apa", threads);
    ASSERT_EQ(out.cites.size(), 1u);
    EXPECT_FALSE(out.cites[0].citation);
    EXPECT_TRUE(out.references.entries.empty());
    // Without groups nothing is read and the style is not looked up.
    EXPECT_EQ(format_bibliography({}, std::vector<fs::path>{dir_ / "absent.bib"}, "no-such-style", threads),
              FormattedBibliography{});
}

}  // namespace
}  // namespace veltro::citer
