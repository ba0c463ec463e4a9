/*
 * Tests the DOCX writer from single blocks up to whole packages. The first tests drive
 * write_block, write_inlines and write_math through a Fixture, whose context collects numberings,
 * notes and citation state, and read the results back as short strings. The driver tests call
 * write_docx with one document, several, or a feed, and compare the package held in full with the
 * parts written block by block. The last ones build folders on disk with TempTree and check file
 * search, bibliographies, warnings on standard error and the counters.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/error.h"
#include "common/unprivileged_testing.h"
#include "convert/writer/blocks.h"
#include "convert/writer/direction.h"
#include "convert/writer/writer.h"
#include "markdown/reader.h"

namespace veltro::convert {
namespace {

namespace fs = std::filesystem;
using docx::DocumentChild;
using docx::Paragraph;
using docx::ParagraphChild;
using DRun = docx::Run;

// Each style gets a distinct id, so a test can tell from the id alone which style the writer
// chose.
TemplateStyles test_styles() {
    TemplateStyles s;
    s.quote = "Quote";
    s.source_code = "SourceCode";
    s.source_code_language = "SourceCodeLanguage";
    s.metadata = "Metadata";
    s.list_paragraph = "ListParagraph";
    s.verbatim_char = "VerbatimChar";
    s.hyperlink = "Hyperlink";
    s.footnote_reference = "FootnoteReference";
    s.inline_math = "InlineMath";
    s.display_math = "DisplayMath";
    s.raw_html = "RawHTML";
    s.raw_html_char = "RawHTMLChar";
    s.headings = {"Heading1", "Heading2", "Heading3", "Heading4", "Heading5", "Heading6"};
    return s;
}

// A fresh writer state for one test or table row. Numbering, notes and citation index carry over
// between calls on the same Fixture, so rows that expect ids from the start need one each.
struct Fixture {
    RenderedBibliography bibliography;
    WriterContext context;
    Fixture() {
        context.styles = test_styles();
        // Points at the member beside it, so the bibliography lives as long as the context; it is
        // empty until a test adds entries.
        context.bibliography = &bibliography;
    }
    // Writes the blocks one after another through the same context, as a whole document would be,
    // and joins their results into one list.
    std::vector<DocumentChild> write_markdown(std::string_view markdown) {
        std::vector<DocumentChild> out;
        for (const Block& b : read_markdown(markdown, true).blocks) {
            for (DocumentChild& c : write_block(b, context)) out.push_back(std::move(c));
        }
        return out;
    }
};

// std::get throws when the child is a table, which fails the test at once.
const Paragraph& para(const DocumentChild& c) { return std::get<Paragraph>(c); }

// A break shows as "|", so "a|b" means two lines in one run; children of other kinds add nothing.
std::string run_text(const DRun& run) {
    std::string out;
    for (const docx::RunChild& c : run.children) {
        if (const auto* t = std::get_if<docx::Text>(&c)) out += t->text;
        if (std::holds_alternative<docx::Break>(c)) out += "|";
    }
    return out;
}

// Joins the paragraph's runs and those inside links. Formulas, bookmarks and check boxes are
// passed over, so their absence from the text does not mean they were not written.
std::string text_of(const Paragraph& p) {
    std::string out;
    for (const ParagraphChild& c : p.children) {
        if (const auto* r = std::get_if<DRun>(&c)) out += run_text(*r);
        if (const auto* h = std::get_if<docx::Hyperlink>(&c)) {
            for (const docx::HyperlinkChild& linked : h->children) {
                if (const auto* r = std::get_if<DRun>(&linked)) out += run_text(*r);
            }
        }
    }
    return out;
}

// "-" stands for a paragraph without a style of its own.
std::string style_of(const DocumentChild& c) { return para(c).property.style.value_or("-"); }

// {0, 0} means no numbering. A numbering without an id or level reads as 0 there too, so the
// expected ids in the tests are all above 0 where a list is meant.
std::pair<std::size_t, std::size_t> numbering_of(const DocumentChild& c) {
    const auto& n = para(c).property.numbering_property;
    if (!n) return {0, 0};
    return {n->id.value_or(0), n->level.value_or(0)};
}

TEST(WriteBlock, ParagraphShapes) {
    struct Case {
        const char* markdown;
        std::vector<std::string> styles;
        std::vector<std::string> texts;
    };
    // Seven hashes are no heading in Markdown. Code gives one paragraph per line after that of the
    // language; the blank line before the closing fence adds none, yet an empty block still has
    // one empty paragraph. Paragraphs and code inside quotes all take the quote style. A hard line
    // break shows as "|", a soft one as a space. The thematic break comes out as two empty
    // paragraphs.
    const Case cases[] = {
        {"# One\n\n####### seven", {"Heading1", "-"}, {"One", "####### seven"}},
        {"```c x\na\n\nb\n\n```", {"SourceCodeLanguage", "SourceCode", "SourceCode", "SourceCode"}, {"c x", "a", "", "b"}},
        {"```\n```", {"SourceCode"}, {""}},
        {"---\nk: v\nl: w\n---\n", {"Metadata"}, {"k: v|l: w"}},
        {"<div>\nx\n</div>", {"RawHTML"}, {"<div>|x|</div>"}},
        {"> a\n>\n> > b\n>\n> ```\n> c\n> ```", {"Quote", "Quote", "Quote"}, {"a", "b", "c"}},
        {"a  \nb\nc", {"-"}, {"a|b c"}},
        {"***", {"-", "-"}, {"", ""}},
    };
    for (const Case& c : cases) {
        Fixture f;
        const auto out = f.write_markdown(c.markdown);
        std::vector<std::string> styles, texts;
        for (const auto& child : out) {
            styles.push_back(style_of(child));
            texts.push_back(text_of(para(child)));
        }
        // Comparing whole lists also catches a paragraph too many or too few.
        EXPECT_EQ(styles, c.styles) << c.markdown;
        EXPECT_EQ(texts, c.texts) << c.markdown;
    }
}

// Builds the tree by hand, covering kinds such as Div, LineBlock and SmallCaps that have no style
// in test_styles.
TEST(WriteBlock, KindsWithoutOwnFormKeepTheirContent) {
    Fixture f;
    Blocks blocks;
    blocks.push_back(Div{{}, {Para{{Str{"in div"}}}}});
    blocks.push_back(LineBlock{{{Str{"one"}}, {Str{"two"}}}});
    blocks.push_back(DefinitionList{{DefinitionItem{{Str{"term"}}, {{Para{{Str{"def"}}}}}}}});
    blocks.push_back(Para{{Superscript{{Str{"sup"}}}, SmallCaps{{Str{"sc"}}}, Quoted{QuoteType::DoubleQuote, {Str{"q"}}},
                           Span{{}, {Str{"sp"}}}}});
    // Adds nothing to the output. The five texts expected below come from the four blocks before
    // it, as the definition list gives one for the term and one for the definition.
    blocks.push_back(Null{});
    std::vector<std::string> texts;
    for (const Block& b : blocks) {
        for (const auto& c : write_block(b, f.context)) texts.push_back(text_of(para(c)));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"in div", "one|two", "term", "def", "supsc\u201Cq\u201Dsp"}));
    // The text alone cannot show the formatting, so the run is looked at: superscript is kept,
    // unlike small caps, which write_inline reduces to its content.
    const Paragraph p = para(write_block(blocks[3], f.context).front());
    EXPECT_EQ(std::get<DRun>(p.children[0]).property->vert_align, "superscript");
}

TEST(WriteBlock, HeadingBookmarksAreEmptyAndDistinct) {
    Fixture f;
    const auto out = f.write_markdown("# A\n\n# B");
    Blocks blocks{Header{2, {"x", {}, {}}, {Str{"A"}}}, Header{2, {"y", {}, {}}, {Str{"B"}}}};
    std::vector<std::size_t> ids;
    for (const Block& b : blocks) {
        const Paragraph p = para(write_block(b, f.context).front());
        // The start is the first child and the end the very next one, so the bookmark marks the
        // place before the heading text and encloses none of it.
        const auto& start = std::get<docx::BookmarkStart>(p.children[0]);
        EXPECT_EQ(std::get<docx::BookmarkEnd>(p.children[1]).id, start.id);
        ids.push_back(start.id);
    }
    // Both headings went through one context, which has to keep the ids apart.
    EXPECT_NE(ids[0], ids[1]);
}

TEST(WriteBlock, ListNumbering) {
    struct Case {
        const char* markdown;
        std::vector<std::pair<std::size_t, std::size_t>> numbering;  // (id, level) per paragraph
    };
    // Lists take instance ids from 100 upwards, while further paragraphs of an item use 1000 at
    // the item's level. In the first row "a" gets (100, 0), "b" goes on in the same item with
    // (1000, 0), the nested "c" opens list 101 at level 1 and "d" continues it with (1000, 1). A
    // list after ordinary text gets a new id even when it is of the same kind, and an item without
    // content still has its numbered paragraph.
    const Case cases[] = {
        // item with two paragraphs and a nested list
        {"- a\n\n  b\n\n  - c\n\n    d\n", {{100, 0}, {1000, 0}, {101, 1}, {1000, 1}}},
        // lists apart get their own instances
        {"- a\n- b\n\npara\n\n- c\n", {{100, 0}, {100, 0}, {0, 0}, {101, 0}}},
        {"1. a\n\npara\n\n5. b\n", {{100, 0}, {0, 0}, {101, 0}}},
        {"- [ ] a\n- [x] b\n", {{100, 0}, {100, 0}}},
        {"-\n", {{100, 0}}},
    };
    for (const Case& c : cases) {
        // A new context per row, so that ids begin at 100 again.
        Fixture f;
        const auto out = f.write_markdown(c.markdown);
        std::vector<std::pair<std::size_t, std::size_t>> got;
        for (const auto& child : out) got.push_back(numbering_of(child));
        EXPECT_EQ(got, c.numbering) << c.markdown;
    }
}

TEST(WriteBlock, EveryListHasItsOwnNumberingAndStart) {
    Fixture f;
    // Four lists in the order they are opened: the ordered one from 3, its nested bullet list, its
    // nested ordered list and the bullet list after them. The indexes below follow that order.
    f.write_markdown("3. a\n   - b\n   1. c\n\n- d\n");
    const auto& n = f.context.numberings;
    // An assertion that stops the test, as the lines below index into the list.
    ASSERT_EQ(n.numberings.size(), 4u);
    // The ordered list starts at 3 on its own instance.
    ASSERT_EQ(n.numberings[0].level_overrides.size(), 1u);
    EXPECT_EQ(n.numberings[0].level_overrides[0].override_start, 3u);
    // The start stands in the abstract numbering as well as in the override.
    EXPECT_EQ(n.abstract_numberings[0].levels[0].start, 3u);
    // Nested lists keep their own kind at their level; the outer list's levels stay.
    EXPECT_EQ(n.abstract_numberings[0].levels[1].format, "decimal");
    // Level 1 of the bullet list nested in the first is a bullet, although level 1 of the outer
    // list itself stays decimal.
    EXPECT_EQ(n.abstract_numberings[1].levels[1].format, "bullet");
    EXPECT_EQ(n.abstract_numberings[2].levels[1].format, "decimal");
    // The nested ordered list starts at 1 and so has no override.
    EXPECT_TRUE(n.numberings[2].level_overrides.empty());
}

// List ids run upwards from 100 and have to step over 1000, which marks continued paragraphs; a
// list with that id would be mixed up with them.
TEST(WriteBlock, ListNumberingNeverTakesTheContinuationId) {
    Fixture f;
    std::string markdown;
    // The paragraph between the items keeps them from joining into one list. 902 lists are just
    // enough to pass the reserved id and see the two after it.
    for (int i = 0; i < 902; ++i) markdown += "- item\n\npara\n\n";
    f.write_markdown(markdown);
    const auto& n = f.context.numberings.numberings;
    ASSERT_EQ(n.size(), 902u);
    // Index 899 is 100 + 899 = 999. The next would be 1000, so it becomes 1001, and each later id
    // is one higher than its index alone would give.
    EXPECT_EQ(n[899].id, 999u);
    EXPECT_EQ(n[900].id, 1001u);
    EXPECT_EQ(n[901].id, 1002u);
}

TEST(WriteBlock, TaskItemsGetCheckBoxes) {
    Fixture f;
    const auto out = f.write_markdown("- [ ] a\n- [x] b\n\n1. [x] c\n");
    std::vector<std::pair<std::size_t, bool>> boxes;
    for (const auto& child : out) {
        // The box has to be the first child of the paragraph, before the item's text.
        const auto& tag = std::get<docx::StructuredDocumentTag>(para(child).children.front());
        boxes.emplace_back(*tag.property->id, tag.property->checkbox->checked);
        EXPECT_EQ(style_of(child), "ListParagraph");
    }
    // Box ids go on counting across lists: the ordered list's only item has 3, not 1.
    EXPECT_EQ(boxes, (std::vector<std::pair<std::size_t, bool>>{{1, false}, {2, true}, {3, true}}));
    // With the check box in the place of a bullet, nothing follows the list marker; the ordered
    // task list keeps its numbers.
    EXPECT_EQ(f.context.numberings.abstract_numberings[0].levels[0].suffix, "nothing");
    EXPECT_EQ(f.context.numberings.abstract_numberings[1].levels[0].format, "decimal");
    // text_of leaves out the box, so what remains shows the space that parts it from the text.
    EXPECT_EQ(text_of(para(out[0])), " a");
}

TEST(WriteBlock, TablesHaveAGridAndCellsEndInParagraphs) {
    Fixture f;
    const auto out = f.write_markdown("| a | b |\n|---|---|\n| 1 |   |\n");
    const auto& table = std::get<docx::DocxTable>(out.at(0));
    EXPECT_EQ(table.grid.size(), 2u);
    ASSERT_EQ(table.rows.size(), 2u);
    // A table cell in WordprocessingML must hold a paragraph, so the blank cell is not left
    // without children.
    const auto& empty = table.rows[1].cells[1];
    ASSERT_EQ(empty.children.size(), 1u);
    EXPECT_TRUE(para(empty.children[0]).children.empty());

    Table nested;
    nested.header = {{Plain{{Str{"x"}}}}};
    Table outer;
    // The inner table is the last thing in its cell, where a paragraph has to follow it: hence two
    // children.
    outer.header = {{Block(nested)}};
    const auto outer_written = write_block(outer, f.context);
    const auto& cell = std::get<docx::DocxTable>(outer_written.front()).rows[0].cells[0];
    ASSERT_EQ(cell.children.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Paragraph>(cell.children[1]));

    // No header and no rows: the caption is written as a paragraph and no table comes with it.
    Table cellless;
    cellless.caption = {Str{"caption only"}};
    const auto only = write_block(cellless, f.context);
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(text_of(para(only[0])), "caption only");
}

// Each run's text and whether it is marked right-to-left ("<" for marked).
std::string direction_shape(const Paragraph& p) {
    std::string out;
    for (const ParagraphChild& c : p.children) {
        // Looks only at runs directly in the paragraph, so the text of a link does not appear in
        // the shape.
        if (const auto* r = std::get_if<DRun>(&c)) out += (r->property->rtl.value_or(false) ? "<" : "") + run_text(*r) + "|";
    }
    return out;
}

// A paragraph reads right to left when its first strong character does;
// only runs of right-to-left text are marked.
TEST(WriteBlock, RightToLeftMarks) {
    Fixture f;
    // Seven paragraphs, as the note's text goes to the context and not into the body.
    const auto out = f.write_markdown(
        "*שלום* x\n\nplain[^1]\n\n[^1]: مرحبا\n\nI like حمص very much.\n\nأحب English كثيرا.\n\n"
        "# כותרת ראשית\n\n2024: عام جديد\n\n(*حمص*) and [رابط](u)\n");
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(para(out[0]).property.bidi, true);
    EXPECT_EQ(direction_shape(para(out[0])), "<שלום| x|");
    // The Arabic stands in the note, which has no say in the direction of the paragraph that
    // refers to it.
    EXPECT_FALSE(para(out[1]).property.bidi.has_value());
    EXPECT_FALSE(para(out[2]).property.bidi.has_value());
    // In a left-to-right paragraph the spaces around the Arabic word belong to the unmarked runs
    // on either side.
    EXPECT_EQ(direction_shape(para(out[2])), "I like |<حمص| very much.|");
    EXPECT_EQ(para(out[3]).property.bidi, true);
    // In a right-to-left paragraph it is the other way round: the spaces next to the English word
    // go with the marked runs.
    EXPECT_EQ(direction_shape(para(out[3])), "<أحب |English|< كثيرا.|");
    EXPECT_EQ(para(out[4]).property.bidi, true);
    EXPECT_EQ(direction_shape(para(out[4])), "<כותרת ראשית|");
    EXPECT_EQ(para(out[5]).property.bidi, true);
    // Digits and the colon have no strong direction, so the first Arabic letter decides, and the
    // whole text stays in one marked run.
    EXPECT_EQ(direction_shape(para(out[5])), "<2024: عام جديد|");
    EXPECT_EQ(para(out[6]).property.bidi, true);
    // Emphasis cuts the text into separate pieces, each split by itself. The bracket alone has no
    // right-to-left letter and stays unmarked even in this paragraph; the link at the end is not
    // part of the shape.
    EXPECT_EQ(direction_shape(para(out[6])), "(|<حمص|) and |");
}

TEST(TextDirection, StretchesAndFirstStrong) {
    struct Case {
        std::string text;
        bool rtl_paragraph;
        std::string stretches;
    };
    // A stretch ends with "|" and a right-to-left one begins with "<". Digits between or after
    // Hebrew words stay with them, while the space before "cd" goes to the Latin side. Arabic
    // digits stay unmarked between Latin letters but are marked ahead of an Arabic letter. In the
    // right-to-left paragraph, brackets and spaces between the two directions take that of the
    // paragraph. The combining mark in the last row stays with its letter.
    const std::vector<Case> cases = {
        {"plain text", false, "plain text|"},
        {"see אב, then", false, "see |<אב|, then|"},
        {"אב 12 גד", false, "<אב 12 גד|"},
        {"אב 12 cd", false, "<אב 12| cd|"},
        {"ab \u0661\u0662 cd", false, "ab \u0661\u0662 cd|"},
        {"\u0661\u0662 \u0627 cd", false, "<\u0661\u0662 \u0627| cd|"},
        {"x (אב) y", true, "x|< (אב) |y|"},
        {"\u05D0\u05B0 b", false, "<\u05D0\u05B0| b|"},
    };
    for (const Case& c : cases) {
        std::string got;
        // The pieces are cut from the text by their offsets, so a gap or an overlap between
        // stretches would show up as well as a wrong mark.
        for (const DirectionRun& r : direction_runs(c.text, c.rtl_paragraph))
            got += (r.rtl ? "<" : "") + c.text.substr(r.begin, r.end - r.begin) + "|";
        EXPECT_EQ(got, c.stretches) << c.text;
    }
    // Digits, comma and bracket are passed over until the first letter.
    EXPECT_EQ(first_strong_direction("12, (אב) cd"), TextDirection::RightToLeft);
    EXPECT_EQ(first_strong_direction("12 \u2067אב\u2069 cd"), TextDirection::LeftToRight);  // isolate passed over
    // Without any strong character the answer is Neutral, not left-to-right by default.
    EXPECT_EQ(first_strong_direction("12 ..."), TextDirection::Neutral);
}

TEST(WriteBlock, DeepNestingFailsClearly) {
    Block quote = Para{{Str{"x"}}};
    // Wraps the block in itself a thousand times by moving it, so no level is copied on the way.
    for (int i = 0; i < 1000; ++i) quote = BlockQuote{{std::move(quote)}};
    Inline emph = Str{"x"};
    for (int i = 0; i < 1000; ++i) emph = Emph{{std::move(emph)}};
    // One tree is deep in blocks, the other in inlines, so both ways of recursing have to meet the
    // limit.
    const Block cases[] = {quote, Para{{emph}}};
    for (const Block& deep : cases) {
        Fixture f;
        try {
            write_block(deep, f.context);
            // Reached only when nothing was thrown. It records a failure without throwing, so the
            // handler below does not swallow it.
            ADD_FAILURE();
        } catch (const Error& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr("nested too deeply"));
        }
        // The depth is back at 0 after the exception, so the context could be used for another
        // block.
        EXPECT_EQ(f.context.nesting, 0u);
    }
}

TEST(WriteInline, FormattingStopsAtLinks) {
    Fixture f;
    // The children alternate: run, link, space, link, space, link. That is why the links are found
    // at 1, 3 and 5.
    const auto out = f.write_markdown("***a [b `c`](#x)*** [d](file.md#y) [e](#)");
    const Paragraph& p = para(out[0]);
    const auto& a = *std::get<DRun>(p.children[0]).property;
    // Three stars mean bold and italic together, and both reach the run before the link.
    EXPECT_TRUE(a.bold && *a.bold && a.italic && *a.italic && a.bold_cs && a.italic_cs);
    const auto& link = std::get<docx::Hyperlink>(p.children[1]);
    EXPECT_EQ(link.address->anchor, "x");
    EXPECT_FALSE(link.address->target.has_value());
    for (const docx::HyperlinkChild& linked : link.children) {
        const DRun& r = std::get<DRun>(linked);
        // The code inside the link would have had the VerbatimChar style; write_link puts the link
        // style in its place.
        EXPECT_EQ(r.property->style, "Hyperlink");
        EXPECT_FALSE(r.property->bold.has_value());
    }
    // Only a leading "#" makes an anchor, so a fragment after a file name stays part of the
    // target.
    EXPECT_EQ(std::get<docx::Hyperlink>(p.children[3]).address->target, "file.md#y");
    EXPECT_EQ(std::get<docx::Hyperlink>(p.children[5]).address->anchor, "");
}

// A formula in a link stays there, between the link's runs, as Office
// Math; one that cannot be converted stays as its styled TeX run.
TEST(WriteInline, FormulasStayInTheirLinks) {
    Fixture f;
    // The first formula converts; the second has an unclosed brace and does not.
    const auto out = f.write_markdown("[math $x^2$ link](https://e.org/) [$\\frac{$](#a)");
    // The texts of the runs, each formula as "$" and its OMML noted.
    std::vector<std::string> formulas;
    // Also appends to formulas on each call, so the count checked after the first link covers that
    // link alone.
    const auto text = [&](const docx::Hyperlink& link) {
        std::string out;
        for (const docx::HyperlinkChild& linked : link.children) {
            if (const auto* r = std::get_if<DRun>(&linked)) {
                out += run_text(*r);
            } else {
                out += "$";
                formulas.push_back(std::get<docx::Math>(linked).omml);
            }
        }
        return out;
    };
    const Paragraph& p = para(out[0]);
    EXPECT_EQ(text(std::get<docx::Hyperlink>(p.children[0])), "math $ link");
    ASSERT_EQ(formulas.size(), 1u);
    EXPECT_THAT(formulas[0], testing::HasSubstr("<m:t>x</m:t>"));
    // The failed formula shows its TeX as text rather than "$", so it came back as a run and was
    // kept in the link.
    EXPECT_EQ(text(std::get<docx::Hyperlink>(p.children[2])), "\\frac{");
}

// A note gets its id once its content is written, so one nested in another is numbered before it.
TEST(WriteInline, NotesAreNumberedInOrderOfCompletion) {
    Fixture f;
    Inlines inner{Str{"inner"}};
    Inlines outer{Str{"outer"}, Note{{Para{inner}}}};
    // "inner" is finished first and takes 1, the note around it 2, and "second" 3.
    const auto out = write_inlines({Note{{Para{outer}}}, Note{{Para{{Str{"second"}}}}}}, f.context);
    ASSERT_EQ(f.context.notes.size(), 3u);
    EXPECT_EQ(text_of(para(f.context.notes[0].content[0])), "inner");
    EXPECT_EQ(f.context.notes[1].id, 2u);
    // The reference in the text has to carry the id of the stored note, here 2 for the first note
    // of the paragraph.
    EXPECT_EQ(std::get<docx::FootnoteReference>(std::get<DRun>(out[0]).children[0]).id, 2u);
    EXPECT_EQ(std::get<docx::FootnoteReference>(std::get<DRun>(out[1]).children[0]).id, 3u);

    Table table;
    table.header = {{Plain{{Str{"cell"}}}}};
    write_inlines({Note{{Block(table)}}}, f.context);
    const auto& note = f.context.notes.back().content;
    // The table is followed by an empty paragraph, since a note may not end in a table.
    ASSERT_EQ(note.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Paragraph>(note[1]));
}

TEST(WriteInline, CitationsTakeRenderedEntriesInOrder) {
    Fixture f;
    // One rendered entry for two citations: the first takes it, the second falls back to its own
    // text.
    f.bibliography.citations.push_back({docx::add_text(DRun{}, "(A 2001)")});
    const Inlines in{Cite{{}, {Str{"@a"}}}, Cite{{}, {Str{"@b"}}}};
    Paragraph p;
    p.children = write_inlines(in, f.context);
    EXPECT_EQ(text_of(p), "(A 2001)@b");
    // Counts both citations, also the one without an entry, so later ones would not shift onto the
    // wrong place.
    EXPECT_EQ(f.context.citation_index, 2u);
}

TEST(WriteInline, RawAndCode) {
    Fixture f;
    const auto children =
        write_inlines({RawInline{"html", "<b>"}, RawInline{"tex", "\\x"}, Code{{}, "c"}}, f.context);
    // Three inlines give two children, because raw TeX is dropped while raw HTML is kept as styled
    // text.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(std::get<DRun>(children[0]).property->style, "RawHTMLChar");
    EXPECT_EQ(std::get<DRun>(children[1]).property->style, "VerbatimChar");
}

TEST(WriteMath, ConvertsOrFallsBack) {
    struct Case {
        bool convert;
        MathType type;
        const char* tex;
        bool omml;
        const char* style;
        const char* text;
        std::uint64_t failures;
    };
    // The first row converts, and its style and text go unused. The second has conversion off: the
    // TeX is trimmed and styled, with no failure counted. The third fails on the open brace and
    // counts once; its leading ideographic space shows that trimming covers Unicode white space,
    // not just ASCII.
    const Case cases[] = {
        {true, MathType::InlineMath, "x^2", true, "", "", 0},
        {false, MathType::InlineMath, " x^2 ", false, "InlineMath", "x^2", 0},
        {true, MathType::DisplayMath, "\u3000\\frac{ ", false, "DisplayMath", "\\frac{", 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        WriterCounts counts;
        f.context.counts = &counts;
        f.context.convert_math = c.convert;
        const ParagraphChild child = write_math(c.type, c.tex, f.context);
        if (c.omml) {
            EXPECT_THAT(std::get<docx::Math>(child).omml, testing::HasSubstr("<m:t>"));
        } else {
            const DRun& run = std::get<DRun>(child);
            EXPECT_EQ(run.property->style, c.style);
            EXPECT_EQ(run_text(run), c.text) << c.tex;
        }
        // Compares the whole record, so a count added to any other field would fail too.
        EXPECT_EQ(counts, WriterCounts{.e_math = c.failures}) << c.tex;
    }
}

// ---- driver --------------------------------------------------------------

std::vector<SourceDocument> documents_of(std::initializer_list<const char*> markdowns) {
    std::vector<SourceDocument> out;
    // The folder "." serves for texts that need no files beside them.
    for (const char* m : markdowns) out.push_back(SourceDocument{read_markdown(m, false), "."});
    return out;
}

// The parts of the documents, the body serialised a top-level block at a
// time.
WriteOptions styled(std::optional<std::string> citation_style) {
    // Everything but the style keeps its default; an empty optional leaves citations as text.
    WriteOptions options;
    options.citation_style = std::move(citation_style);
    return options;
}

docx::DocxParts write_parts(WriteInput input, WriteOptions options = {}) {
    docx::BodyPartWriter body;
    // The sink refers to the local body writer, which takes each batch as it comes. The package
    // returned below therefore has no body children, and finish puts the two together.
    options.body = [&](std::vector<DocumentChild>& batch) { body.add(batch); };
    docx::DocxPackage package = write_docx(std::move(input), options);
    return body.finish(package);
}

bool is_page_break(const DocumentChild& c) {
    const auto* p = std::get_if<Paragraph>(&c);
    if (p == nullptr || p->children.size() != 1) return false;
    // std::get throws if the only child is not a run, so this suits bodies whose one-child
    // paragraphs hold a run.
    const auto& run = std::get<DRun>(p->children[0]);
    const auto* br = run.children.size() == 1 ? std::get_if<docx::Break>(&run.children[0]) : nullptr;
    return br != nullptr && br->type == docx::BreakType::Page;
}

TEST(WriteDocx, DocumentsAreSeparatedByPageBreaks) {
    const auto package =
        write_docx(documents_of({"one", "", "three\n\n- x"}), {});
    const auto& body = package.document.children;
    // "one", a break, nothing for the empty document, a second break, "three" and the list item
    // make five. An empty document still gets its break.
    ASSERT_EQ(body.size(), 5u);
    EXPECT_FALSE(is_page_break(body[0]));
    EXPECT_TRUE(is_page_break(body[1]));
    EXPECT_TRUE(is_page_break(body[2]));
    const auto& n = package.numberings;
    ASSERT_EQ(n.numberings.size(), 2u);
    // write_docx places the instance for continued paragraphs ahead of those of the lists; the
    // bare context of a Fixture has no such entry.
    EXPECT_EQ(n.numberings[0].id, 1000u);
    EXPECT_EQ(n.numberings[1].id, 100u);
}

TEST(WriteDocx, TemplateIsTakenOverAndItsBodyReplaced) {
    const auto package = write_docx(SourceDocument{read_markdown("text[^n]\n\n[^n]: note", false), "."}, {});
    const auto& styles = package.styles.styles;
    ASSERT_GE(styles.size(), 4u);
    // This style is appended to those of the template, hence last; unresolved citations use it.
    EXPECT_EQ(styles.back().style_id, "MissingCitation");
    ASSERT_EQ(package.footnotes.size(), 1u);
    EXPECT_EQ(package.footnotes[0].id, 1u);
    // Just the one paragraph written, so nothing of the template's own body is left.
    EXPECT_EQ(package.document.children.size(), 1u);
    // No list was written, yet one instance is there, in line with the 1000 found ahead of the
    // first list in the test above.
    ASSERT_EQ(package.numberings.numberings.size(), 1u);
    EXPECT_TRUE(package.theme.has_value());
}

TEST(WriteDocx, CitationTextStaysAsWrittenWithoutAStyle) {
    // Bracketed, suppressed, narrative and plainly invalid forms side by side; each has to come
    // back character for character.
    const std::string text = "See [see @alpha, p. 33; -@beta], @gamma [p. 4] and x@y; [@a]@b, [no @ key].";
    const auto package = write_docx(SourceDocument{read_markdown(text, false), "."}, {});
    ASSERT_EQ(package.document.children.size(), 1u);
    EXPECT_EQ(text_of(para(package.document.children[0])), text);
}

TEST(WriteDocx, AdjacentTablesAreSeparated) {
    // The input has the shape "tttpt". Two paragraphs are added between the first three tables;
    // the fourth already has one before it.
    std::vector<DocumentChild> in;
    in.push_back(docx::new_table({}));
    in.push_back(docx::new_table({}));
    in.push_back(docx::new_table({}));
    in.push_back(Paragraph{});
    in.push_back(docx::new_table({}));
    const auto shape_of = [](const std::vector<DocumentChild>& children) {
        std::string shape;
        for (const auto& c : children) shape += std::holds_alternative<Paragraph>(c) ? 'p' : 't';
        return shape;
    };
    // The same whether the body comes whole or in batches cut anywhere.
    for (std::size_t cut = 0; cut <= in.size(); ++cut) {
        // Copies, so that each cut starts from the same input; apply changes its batch in place.
        std::vector<DocumentChild> first(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(cut));
        std::vector<DocumentChild> second(in.begin() + static_cast<std::ptrdiff_t>(cut), in.end());
        // One separator for both batches. With a cut after the first table, its flag is what puts
        // a paragraph at the start of the second batch.
        TableSeparator separator;
        separator.apply(first);
        separator.apply(second);
        EXPECT_EQ(shape_of(first) + shape_of(second), "tptptpt") << "cut at " << cut;
    }
    // Changes the input itself, so it has to come after the loop that copies from it.
    TableSeparator{}.apply(in);
    EXPECT_EQ(shape_of(in), "tptptpt");
}

TEST(WriteDocx, PartsWrittenBlockByBlockEqualThoseOfTheWholePackage) {
    const fs::path dir = fs::path(VELTRO_SOURCE_DIR) / "convert/writer/testdata";
    std::ifstream in(dir / "feature-sample.md", std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string long_body;  // more XML than one piece of the document part holds
    // Each paragraph also holds a link, so relationships are put to the test along with the sheer
    // length.
    for (int i = 0; i < 4000; ++i) long_body += "Paragraph " + std::to_string(i) + " of a [long](https://l.example) body.\n\n";
    // The third case ends one document in a table and starts the next with a note, with pictures
    // in the body and in the note. The last has an empty document between two others, links and a
    // list.
    const std::vector<std::vector<std::string>> cases = {
        {sample},
        {long_body},
        {"| a |\n|---|\n| 1 |\n\n| b |\n|---|\n| 2 |", "after[^n] ![x](img/small.png)\n\n[^n]: ![y](img/wide.png)"},
        {"one", "", "[l](https://a.example) [m](https://b.example)\n\n- x"},
    };
    // Reads the texts anew for each write, since write_docx frees the trees as it goes.
    const auto documents = [&](const std::vector<std::string>& markdowns) {
        std::vector<SourceDocument> out;
        for (const std::string& m : markdowns) out.push_back(SourceDocument{read_markdown(m, false), dir});
        return out;
    };
    for (const auto& markdowns : cases) {
        docx::DocxPackage package = write_docx(documents(markdowns), {});
        const docx::DocxParts whole = docx::build_docx_parts(package);
        const docx::DocxParts parts = write_parts(documents(markdowns));
        if (markdowns[0] == long_body) {
            // Makes sure the long text really spans several pieces; otherwise the comparison would
            // say nothing about the joins between them.
            EXPECT_GT(parts.document.size(), 3u);
        }
        // Joined first, as the two ways may cut the document part at different places.
        EXPECT_EQ(docx::joined(parts.document), docx::joined(whole.document)) << markdowns[0];
        EXPECT_EQ(parts.document_rels, whole.document_rels);
        EXPECT_EQ(parts.content_types, whole.content_types);
        EXPECT_EQ(parts.numberings, whole.numberings);
        EXPECT_EQ(parts.footnotes, whole.footnotes);
        EXPECT_EQ(parts.footnote_rels, whole.footnote_rels);
        EXPECT_EQ(parts.styles, whole.styles);
        EXPECT_EQ(parts.media, whole.media);
        // Compares the finished archives byte for byte, which also covers the order of the parts.
        EXPECT_EQ(docx::zip_docx_parts(parts), docx::zip_docx_parts(whole));
        // A feed stands for a single document, so only the cases with one text can be streamed.
        if (markdowns.size() == 1) {
            // Fed straight from the Markdown reader, a top-level block at a time.
            std::string text = markdowns[0];
            // The feed refers to text, which has to outlive the write; it does, as both live in
            // this block.
            const DocumentFeed feed{[&](const BlockSink& take) {
                                        md::read_markdown_blocks(text, &text, false, 0, take);
                                    },
                                    dir};
            const docx::DocxParts streamed = write_parts(feed);
            EXPECT_EQ(docx::zip_docx_parts(streamed), docx::zip_docx_parts(whole)) << markdowns[0];
        }
    }
}

TEST(WriteDocx, TemplateFailuresNameTheirCause) {
    const fs::path dir = fs::path(testing::TempDir()) / "writer_template";
    fs::create_directories(dir);
    std::ofstream(dir / "plain.txt") << "not a package";
    struct Case {
        fs::path path;
        const char* needle;
    };
    // One path does not exist, the other is a file that is no ZIP archive. The messages have to
    // tell the two apart.
    const Case cases[] = {{dir / "missing.docx", "kind: NotFound"}, {dir / "plain.txt", "ZipError"}};
    for (const Case& c : cases) {
        try {
            WriteOptions options;
            options.template_path = c.path;
            write_docx(SourceDocument{Pandoc{}, "."}, options);
            ADD_FAILURE() << c.path;
        } catch (const Error& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.needle));
        }
    }
}

// ---- folders and image lists ---------------------------------------------------

struct TempTree {
    // A folder of its own under the test directory for one test, removed at the end. Each test
    // passes another name, so they do not clear each other's files.
    fs::path root;
    explicit TempTree(const char* name) : root(fs::path(testing::TempDir()) / name) {
        // Clears what an aborted earlier run may have left, so that searches see only this test's
        // files.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~TempTree() {
        std::error_code ec;
        // The overloads with an error code do not report failure by throwing, which a destructor
        // could not let out.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    void file(const fs::path& rel, std::string_view bytes) const {
        // Creates the folders on the way, so "sub/3.md" needs no preparation.
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << bytes;
    }
};

// ---- citations -------------------------------------------------------------------

constexpr const char* kReferencesBib =
    "@book{doe01, author = {Doe, Jane}, title = {A Book}, publisher = {Press}, year = 2001}\n";

// The document part comes in pieces, and a text searched for could lie across two of them.
std::string document_xml(const docx::DocxParts& parts) {
    std::string out;
    for (const std::string& piece : parts.document) out += piece;
    return out;
}

TEST(WriteDocx, CitationsAreRenderedInPlaceWithTheReferencesAfter) {
    TempTree t("writer_citations");
    t.file("references.bib", kReferencesBib);
    const std::string markdown = "# Intro\n\nAs [see @doe01, p. 3] shows, and @nobody too.\n\nMore.\n";
    testing::internal::CaptureStderr();
    const auto package = write_docx(SourceDocument{read_markdown(markdown, false), t.root}, styled("apa"));
    // The exact text also shows that the known key causes no warning.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Missing citation key: nobody\n");
    const auto& body = package.document.children;
    // The heading, two paragraphs, the References heading and one entry.
    ASSERT_EQ(body.size(), 5u);
    EXPECT_EQ(text_of(para(body[1])), "As (see Doe, 2001, p. 3) shows, and @nobody too.");
    EXPECT_EQ(text_of(para(body[2])), "More.");
    EXPECT_EQ(style_of(body[3]), "Heading1");
    EXPECT_EQ(text_of(para(body[3])), "References");
    EXPECT_EQ(text_of(para(body[4])), "Doe, J. (2001). A Book. Press.");
    // The missing key keeps its text, in its own character style.
    bool missing_styled = false;
    for (const ParagraphChild& c : para(body[1]).children) {
        // The missing citation has to be a run of its own for this to match, apart from the text
        // around it.
        if (const auto* r = std::get_if<DRun>(&c); r && run_text(*r) == "@nobody")
            missing_styled = r->property->style == "MissingCitation";
    }
    EXPECT_TRUE(missing_styled);

    // The streamed writer reads the whole document first and gives the same.
    const DocumentFeed feed{[&](const BlockSink& take) {
                                // Hands over the whole document as one batch, which a feed may do.
                                Blocks blocks = read_markdown(markdown, false).blocks;
                                take(blocks);
                            },
                            t.root};
    // Captured only to keep the known warning out of the test output; its text was checked above.
    testing::internal::CaptureStderr();
    const std::string xml = document_xml(write_parts(feed, styled("apa")));
    testing::internal::GetCapturedStderr();
    // The angle brackets tie the match to a complete text element, not to part of a longer one.
    EXPECT_THAT(xml, testing::HasSubstr(">(see Doe, 2001, p. 3)<"));
    EXPECT_THAT(xml, testing::HasSubstr(">References<"));

    // Without a style the text stays as written, and nothing is said.
    testing::internal::CaptureStderr();
    const auto plain = write_docx(SourceDocument{read_markdown(markdown, false), t.root}, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(text_of(para(plain.document.children.at(1))), "As [see @doe01, p. 3] shows, and @nobody too.");
    // The same three paragraphs and no references section.
    EXPECT_EQ(plain.document.children.size(), 3u);
}

TEST(WriteDocx, UnknownCitationStyleFailsEveryInput) {
    TempTree t("writer_citation_style");
    // For the two writes below that read the folder; the other two bring their own text.
    t.file("a.md", "[@doe01]");
    const std::optional<std::string> style = "no-such-style";
    const DocumentFeed feed{[](const BlockSink& take) {
                                Blocks blocks = read_markdown("[@doe01]", false).blocks;
                                take(blocks);
                            },
                            t.root};
    // One document, a feed, a folder written whole and a folder written block by block: each way
    // has to report the unknown style itself.
    const std::function<void()> writes[] = {
        [&] { write_docx(SourceDocument{read_markdown("[@doe01]", false), t.root}, styled(style)); },
        [&] { write_parts(feed, styled(style)); },
        [&] { write_docx(read_markdown_folder(t.root, false), styled(style)); },
        [&] { write_parts(read_markdown_folder(t.root, false), styled(style)); },
    };
    for (const auto& write : writes) {
        try {
            write();
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            // Compares the whole message, so that none of the ways adds wording of its own.
            EXPECT_STREQ(e.what(), "Unknown citation style: no-such-style");
        }
    }
}

TEST(WriteDocx, CitationSampleInEveryOfferedStyle) {
    const fs::path dir = fs::path(VELTRO_SOURCE_DIR) / "samples" / "citations";
    std::ifstream in(dir / "citations.md", std::ios::binary);
    const std::string markdown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checks warnings and the number of entries, which are the same in each style, and leaves the
    // wording of the entries aside.
    for (const char* style : {"apa", "ieee", "modern-language-association", "vancouver", "harvard-cite-them-right",
                              "american-chemical-society", "american-medical-association", "iso-690-author-date"}) {
        testing::internal::CaptureStderr();
        const auto package = write_docx(SourceDocument{read_markdown(markdown, false), dir}, styled(style));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Warning: Missing citation key: missingkey\nWarning: Missing citation key: not-in-any-file\n")
            << style;
        // A heading and four paragraphs, then the References heading and the 19
        // works cited.
        const auto& body = package.document.children;
        ASSERT_EQ(body.size(), 25u) << style;
        EXPECT_EQ(text_of(para(body[5])), "References") << style;
    }
}

TEST(WriteFolder, OneBibliographyForAllDocuments) {
    TempTree t("writer_folder_citations");
    // A broken file in the top folder: read once for its two documents.
    t.file("references.bib", "@book{broken");
    // Cites a work that is listed only in the folder below, so it resolves only if the
    // bibliographies of all documents are merged.
    t.file("1.md", "First [@doe01].");
    t.file("2.md", "Second [@late].");
    t.file("sub/references.bib", kReferencesBib);
    t.file("sub/references.json", R"([{"id": "late", "type": "book", "title": "Late", "issued": {"date-parts": [[2020]]}}])");
    t.file("sub/3.md", "Third @doe01 says.");
    testing::internal::CaptureStderr();
    const auto package = write_docx(read_markdown_folder(t.root, false), styled("apa"));
    // The warning appears once although two documents lie beside the broken file, and the write
    // goes on with the other files.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: Cannot parse BibTeX file: [line 1: entry \"broken\" is not closed]\n");
    const auto& body = package.document.children;
    // Three documents, two page breaks, the heading and two entries.
    ASSERT_EQ(body.size(), 8u);
    // Page breaks lie at 1 and 3, so the documents are at 0, 2 and 4 and the references start at
    // 5.
    EXPECT_EQ(text_of(para(body[0])), "First (Doe, 2001).");
    EXPECT_EQ(text_of(para(body[2])), "Second (Late, 2020).");
    EXPECT_EQ(text_of(para(body[4])), "Third Doe (2001) says.");
    EXPECT_EQ(text_of(para(body[5])), "References");
}

TEST(FindMarkdownFiles, OrderAndChoice) {
    TempTree t("writer_find");
    for (const char* name :
         {"b.md", "A.md", "c.MD", "notes.txt", "a/x.markdown", "a/sub/z.mdx", "Ä.md", ".md", "a1.md", "a-b.md"}) {
        t.file(name, "x");
    }
    // The first link leads back to the root and would never end if followed, the second would list
    // files twice, and the third leaves the tree.
    fs::create_directory_symlink(t.root, t.root / "a" / "loop");
    fs::create_directory_symlink(t.root / "a", t.root / "inner-link");
    fs::create_directory_symlink("/usr/share", t.root / "outside");
    std::vector<std::string> got;
    for (const fs::path& p : find_markdown_files(t.root)) got.push_back(fs::relative(p, t.root).string());
    // The separator sorts as a back slash: after "-", "." and the digits,
    // before the letters.
    EXPECT_EQ(got, (std::vector<std::string>{"a-b.md", "A.md", "a1.md", "a/sub/z.mdx", "a/x.markdown", "b.md", "Ä.md"}));
}

TEST(FindMarkdownFiles, UnreadableFolderIsAnError) {
    TempTree t("writer_unreadable");
    t.file("plain.md", "x");
    struct Case {
        fs::path folder;
        const char* kind;
    };
    // A path that does not exist, and one that is a file where a folder is expected.
    const Case cases[] = {{t.root / "missing", "kind: NotFound"}, {t.root / "plain.md", "kind: NotADirectory"}};
    for (const Case& c : cases) {
        try {
            find_markdown_files(c.folder);
            ADD_FAILURE() << c.folder;
        } catch (const Error& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.kind));
        }
    }
    t.file("sub/a.md", "x");
    // Takes all rights from a folder below the root, so the error has to come out of the descent
    // and not from opening the root.
    fs::permissions(t.root / "sub", fs::perms::none);
    // The failure as seen by a user the folder denies.
    const auto seen = test_support::run_unprivileged([&]() -> std::string {
        try {
            find_markdown_files(t.root);
            return "no failure";
        } catch (const Error& e) {
            return e.what();
        }
    });
    // Given back before the assertion, which may leave the test early; the folder could not be
    // emptied otherwise.
    fs::permissions(t.root / "sub", fs::perms::owner_all);
    ASSERT_TRUE(seen.has_value()) << "could not drop privileges";
    EXPECT_THAT(*seen, testing::HasSubstr("kind: PermissionDenied"));
}

TEST(WriteFolder, BomIsStrippedAndInvalidBytesReplaced) {
    TempTree t("writer_folder");
    // With the mark left in place the line would not begin with "#", and no heading would come of
    // it.
    t.file("1.md", "\xEF\xBB\xBF# Title");
    t.file("2.md", "bad \xFF byte");
    const auto package = write_docx(read_markdown_folder(t.root, false), {});
    const auto& body = package.document.children;
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(style_of(body[0]), "Heading1");
    EXPECT_EQ(text_of(para(body[0])), "Title");
    // Index 2, after the page break. The one bad byte becomes one replacement character and the
    // text around it stays.
    EXPECT_EQ(text_of(para(body[2])), "bad \uFFFD byte");
}

// Every writer adds what it counts to the caller's record, whichever thread
// it runs on, and a write that fails on the way leaves what it had counted.
TEST(WriterCounts, ReachTheCallersRecord) {
    TempTree t("writer_counts");
    const std::string markdown = "![r](https://e.org/a.png) ![m](missing.png) $\\left($ [@doe01]\n";
    t.file("1.md", markdown);
    t.file("references.bib", kReferencesBib);
    // Both pictures count as images, one also as remote and one as missing; the unclosed formula
    // gives the single failure. The citation adds to none of these.
    const WriterCounts written{.e_images = 2, .e_images_missing = 1, .e_images_remote = 1, .e_math = 1};
    const auto options = [](std::optional<std::string> style, WriterCounts* counts) {
        WriteOptions o;
        o.citation_style = std::move(style);
        o.counts = counts;
        return o;
    };
    const auto streamed = [&](const std::optional<std::string>& style, WriterCounts* counts) {
        // A copy for each call, as the reader is given a pointer to the text.
        std::string text = markdown;
        const DocumentFeed feed{[&](const BlockSink& take) { md::read_markdown_blocks(text, &text, false, 0, take); },
                                t.root};
        write_parts(feed, options(style, counts));
    };
    struct Case {
        const char* name;
        std::function<void(WriterCounts*)> write;
        WriterCounts expected;
    };
    const Case cases[] = {
        {"write_docx",
         [&](WriterCounts* counts) {
             write_docx(SourceDocument{read_markdown(markdown, false), t.root}, options("apa", counts));
         },
         written},
        {"streamed", [&](WriterCounts* counts) { streamed(std::nullopt, counts); }, written},
        {"streamed with citations", [&](WriterCounts* counts) { streamed("apa", counts); }, written},
        {"folder",
         [&](WriterCounts* counts) { write_parts(read_markdown_folder(t.root, false), options("apa", counts)); },
         written},
        {"on a helper thread",
         [&](WriterCounts* counts) {
             // Joined at once, so the counts are complete and no longer written to when the caller
             // looks at them.
             std::thread helper([&] { streamed(std::nullopt, counts); });
             helper.join();
         },
         written},
        {"image list (no formulas)", [&](WriterCounts* counts) { list_markdown_images(markdown, t.root, false, counts); },
         WriterCounts{.e_images = 2, .e_images_missing = 1, .e_images_remote = 1}},
    };
    for (const Case& c : cases) {
        WriterCounts counts;
        c.write(&counts);
        EXPECT_EQ(counts, c.expected) << c.name;
        c.write(&counts);  // added to, not replaced
        // Goes through the table of counters by member pointer, so a counter listed there is
        // checked without a line of its own here.
        for (const WriterCounter& counter : kWriterCounters)
            EXPECT_EQ(counts.*counter.member, 2 * (c.expected.*counter.member)) << c.name << " " << counter.key;
        // Must simply work without a record.
        c.write(nullptr);  // not counted
    }

    Block quote = Para{{Str{"x"}}};
    for (int i = 0; i < 1000; ++i) quote = BlockQuote{{std::move(quote)}};
    // The missing picture comes before the block that is nested too deeply, so it has been counted
    // by the time the write fails.
    Pandoc failing = read_markdown("![m](missing.png)\n", false);
    failing.blocks.push_back(std::move(quote));
    WriterCounts counts;
    EXPECT_THROW(write_docx(SourceDocument{std::move(failing), t.root}, options(std::nullopt, &counts)), Error);
    // The extra parentheses keep the macro from taking the comma between the braces as one between
    // arguments.
    EXPECT_EQ(counts, (WriterCounts{.e_images = 1, .e_images_missing = 1}));
}

// A folder's documents come back as read, before their citations are
// rendered (the citation is still text), each with its own folder.
TEST(WriteFolder, DocumentsComeBackAsRead) {
    TempTree t("writer_folder_read");
    t.file("1.md", "One [@doe01].");
    t.file("sub/2.md", "Two");
    t.file("references.bib", kReferencesBib);
    std::vector<Pandoc> seen;
    std::vector<fs::path> folders;
    for (const SourceDocument& document : read_markdown_folder(t.root, false)) {
        seen.push_back(document.document);
        folders.push_back(document.source_dir);
    }
    // Equal to trees read directly from the text, so neither the citation nor the bibliography
    // beside it has changed anything yet.
    EXPECT_EQ(seen, (std::vector<Pandoc>{read_markdown("One [@doe01].", false), read_markdown("Two", false)}));
    EXPECT_EQ(folders, (std::vector<fs::path>{t.root, t.root / "sub"}));
}

TEST(ListMarkdownImages, ExistingFilesAsWritten) {
    TempTree t("writer_images");
    // The bytes are no picture: for the list it is enough that the file exists.
    t.file("img/a.png", "not really a png");
    const auto images =
        list_markdown_images("![x](img/a.png) ![y](missing.png) ![z](https://e.org/a.png) ![w](img/a.png)", t.root, false);
    // The picture used twice is listed twice, while the missing and the remote one are left out.
    EXPECT_EQ(images, (std::vector<std::string>{"img/a.png", "img/a.png"}));
}

}  // namespace
}  // namespace veltro::convert
