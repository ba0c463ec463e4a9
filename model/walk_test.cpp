/*
 * Pins down the order of the walk, the visitor's say over what is entered and changed, and the
 * depth cap. The order test gives places in the tree distinct texts and compares the texts met,
 * joined in order, with one expected string.
 */
#include "model/walk.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

Inlines text(const char* s) { return {Str{s}}; }

// The Str texts the walk reaches, in order.
std::string reached(Pandoc& doc) {
    std::string out;
    walk_inlines(doc, [&](Inline& item) {
        if (const auto* s = std::get_if<Str>(&item)) out += s->text + ' ';
        return true;
    });
    return out;
}

TEST(WalkInlines, ReachesEveryPlaceInDocumentOrder) {
    Pandoc doc;
    doc.meta["b"] = MetaList{{MetaInlines{text("m2")}, MetaBlocks{{Plain{text("m3")}}}}};
    // Set after "b" but expected first, since metadata is walked in key order; the MetaString must
    // add nothing.
    doc.meta["a"] = MetaMap{{{"x", MetaInlines{text("m1")}}, {"y", MetaString{"not inlines"}}}};
    Cite cite{{Citation{.id = "k", .prefix = text("pre"), .suffix = text("suf")}}, text("cite")};
    doc.blocks = {
        Header{1, {}, {Emph{{Strong{{Span{{}, text("h")}}}}}}},
        Para{{Link{{}, text("link"), {"#x", ""}}, Image{{}, text("alt"), {"p.png", ""}}, std::move(cite),
              Note{{Para{{Quoted{QuoteType::SingleQuote, text("note")}}}}}}},
        LineBlock{{text("l1"), text("l2")}},
        BlockQuote{{Div{{}, {OrderedList{{}, {{Plain{text("o")}}}}, BulletList{{{Plain{text("b")}}}}}}}},
        DefinitionList{{DefinitionItem{text("term"), {{Plain{text("def")}}}}}},
        Table{text("cap"), {}, {}, {{Plain{text("head")}}}, {{{Plain{text("cell")}}}}},
        CodeBlock{{}, "code"},
    };
    EXPECT_EQ(reached(doc), "m1 m2 m3 h link alt pre suf cite note l1 l2 o b term def cap head cell ");
}

TEST(WalkInlines, AVisitorMayKeepOutOfAnInline) {
    Blocks blocks = {Para{{Link{{}, {Str{"inner"}}, {"#a", ""}}, Str{"after"}}}};
    std::vector<std::string> seen;
    walk_inlines(blocks, [&](Inline& item) {
        if (auto* s = std::get_if<Str>(&item)) {
            seen.push_back(s->text);
            s->text += "!";
        }
        return !std::holds_alternative<Link>(item);
    });
    // The link is refused, so "inner" is neither recorded nor given its "!".
    EXPECT_EQ(seen, std::vector<std::string>{"after"});
    EXPECT_EQ(blocks, (Blocks{Para{{Link{{}, {Str{"inner"}}, {"#a", ""}}, Str{"after!"}}}}));
}

TEST(WalkInlines, DeepTreesStopAtTheCap) {
    // Built and torn down without recursion of our own.
    Inline deep = Str{"bottom"};
    for (int i = 0; i < 5 * kMaxWalkDepth; ++i) {
        Emph emph;
        emph.content.push_back(std::move(deep));
        deep = std::move(emph);
    }
    Block para = Para{{std::move(deep)}};
    int visits = 0;
    walk_inlines(para, [&](Inline&) { return ++visits, true; });
    // Inlines at depths 2 to 1000 are visited, which makes 999 calls for 5001 nested inlines.
    EXPECT_EQ(visits, kMaxWalkDepth - 1);  // the paragraph is the first level

    Inlines* level = &std::get<Para>(para).content;
    while (auto* emph = std::get_if<Emph>(&level->front())) {
        // Moved out to a local first, because the assignment to *level destroys the Emph that
        // owned this content. Each turn removes one wrapper, so no destructor has to recurse
        // through the whole chain.
        Inlines inner = std::move(emph->content);
        *level = std::move(inner);
    }
}

}  // namespace
}  // namespace veltro
