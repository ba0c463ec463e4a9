/*
 * Checks how rendered citation pieces become DOCX runs: formatting mapped to run properties,
 * nested elements flattened, links wrapped in hyperlinks, and display blocks kept apart by breaks
 * or spaces. Expected values are mostly built with styled_citation_run itself, so the first test,
 * which compares its properties and children field by field, carries the weight for the later
 * ones. Where only the order and separators matter, the runs are reduced to plain text and
 * compared as strings.
 */
#include "convert/writer/citation_runs.h"

#include <gtest/gtest.h>

namespace veltro::convert {
namespace {

using namespace citer;

// The default argument gives unformatted text, so a test names a formatting only when it is under
// test.
TextPiece piece(std::string text, Formatting f = {}) { return TextPiece{std::move(text), f}; }

// Each row pairs a formatting with the complete run property it must yield, so a property set
// without need fails as much as a missing one. Light weight, small caps and the baseline position
// yield an empty property.
TEST(CitationRuns, TextPieceFormatting) {
    struct Case {
        Formatting formatting;
        docx::RunProperty property;
    };
    // Bold and italic each need their _cs twin set as well; a mapping that set just one of the two
    // would fail the comparison.
    docx::RunProperty bold_italic;
    bold_italic.bold = true;
    bold_italic.bold_cs = true;
    bold_italic.italic = true;
    bold_italic.italic_cs = true;
    docx::RunProperty italic;
    italic.italic = true;
    italic.italic_cs = true;
    docx::RunProperty sup_underline;
    sup_underline.underline = "single";
    sup_underline.vert_align = "superscript";
    docx::RunProperty sub;
    sub.vert_align = "subscript";
    // Oblique is expected to give the same property as Italic, since both map to the one italic
    // flag.
    const Case cases[] = {
        {{.font_style = FontStyle::Italic, .font_weight = FontWeight::Bold}, bold_italic},
        {{.font_style = FontStyle::Oblique}, italic},
        {{.font_weight = FontWeight::Light}, {}},
        {{.font_variant = FontVariant::SmallCaps}, {}},
        {{.text_decoration = TextDecoration::Underline, .vertical_align = VerticalAlign::Superscript}, sup_underline},
        {{.vertical_align = VerticalAlign::Subscript}, sub},
        {{.vertical_align = VerticalAlign::Baseline}, {}},
    };
    for (const Case& c : cases) {
        // The text starts and ends with a space, so trimming or a cleared flag on the Text would
        // show up in the children.
        const docx::Run run = styled_citation_run(piece(" a b ", c.formatting));
        EXPECT_EQ(run.property, c.property);
        EXPECT_EQ(run.children, (docx::RunChildren{docx::Text{" a b ", true}}));
    }
    // Empty text still yields a run with one Text child and the same flag; it isn't dropped at
    // this level.
    EXPECT_EQ(styled_citation_run(piece("")).children, (docx::RunChildren{docx::Text{"", true}}));
}

// Nesting leaves no trace in the output: runs come out in reading order, and MarkupPiece and
// TransparentPiece add nothing, not even an empty run.
TEST(CitationRuns, ElementsFlattenLinksWrapAndPlaceholdersVanish) {
    const Formatting bold{.font_weight = FontWeight::Bold};
    // Six leaves go in and four come out: a, b and c as plain runs and d as a hyperlink, with the
    // markup between b and c and the transparent piece after them gone.
    const RenderedElement tree = ElementNode{{piece("a"), ElementNode{{piece("b"), MarkupPiece{"<x>"}, piece("c")}},
                                              TransparentPiece{3}, LinkPiece{piece("d", bold), "https://e.org/"}}};
    const auto out = rendered_element_to_runs(tree);
    ASSERT_EQ(out.size(), 4u);
    // The string constructor makes a one-letter text from "abc"[i], so run 0 must be a, run 1 b
    // and run 2 c.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::get<docx::Run>(out[i]), styled_citation_run(piece(std::string(1, "abc"[i]))));
    const auto& link = std::get<docx::Hyperlink>(out[3]);
    // Just the children are compared with a fresh hyperlink, because the address is set on the
    // link under test and is checked field by field below.
    EXPECT_EQ(link.children, docx::new_hyperlink({styled_citation_run(piece("d", bold))}).children);
    EXPECT_EQ(link.address->target, "https://e.org/");
    // The URL is held as a target alone at this stage; no relationship id or anchor may be filled
    // in yet.
    EXPECT_FALSE(link.address->relationship_id);
    EXPECT_FALSE(link.address->anchor);

    // An element that holds nothing but placeholders gives an empty list, not a run with empty
    // text.
    EXPECT_TRUE(rendered_element_to_runs(ElementNode{{MarkupPiece{"x"}, TransparentPiece{0}}}).empty());
    const std::vector<RenderedElement> list{piece("x"), ElementNode{{piece("y")}}};
    EXPECT_EQ(rendered_elements_to_runs(list).size(), 2u);

}

// The space after the first field is a run of its own, and it appears only when there is a first
// field: the plain entry starts directly with its content.
TEST(CitationRuns, EntryRunsPutTheFirstFieldAndASpaceFirst) {
    const auto texts = [](const docx::ParagraphChildren& runs) {
        std::vector<std::string> out;
        for (const docx::ParagraphChild& child : runs) {
            const auto* run = std::get_if<docx::Run>(&child);
            // A child that isn't a run must be a hyperlink, whose first run stands for it;
            // std::get throws, and so fails the test, on other kinds.
            const docx::Run& r = run ? *run : std::get<docx::Run>(std::get<docx::Hyperlink>(child).children.at(0));
            out.push_back(std::get<docx::Text>(r.children.at(0)).text);
        }
        return out;
    };
    RenderedEntry numbered;
    numbered.first_field = ElementNode{{piece("[1]")}};
    // The markup inside the second element vanishes, so three content pieces plus the field and
    // its space give five texts.
    numbered.content = {piece("A. "), ElementNode{{piece("B"), MarkupPiece{"<i>"}}}, LinkPiece{piece("u"), "https://u/"}};
    EXPECT_EQ(texts(entry_runs(numbered)), (std::vector<std::string>{"[1]", " ", "A. ", "B", "u"}));
    RenderedEntry plain;
    plain.content = {piece("only")};
    EXPECT_EQ(texts(entry_runs(plain)), std::vector<std::string>{"only"});
    // With neither a first field nor content, no lone space may be left behind.
    RenderedEntry empty;
    EXPECT_EQ(entry_runs(empty).size(), 0u);
}

// The texts of runs, a line break as "|".
std::string joined(const std::vector<docx::ParagraphChild>& runs) {
    // A hyperlink contributes its first run only, which is enough for links made from one piece.
    // Run children other than texts and breaks are passed over.
    std::string out;
    for (const docx::ParagraphChild& child : runs) {
        const auto* run = std::get_if<docx::Run>(&child);
        const docx::Run& r = run ? *run : std::get<docx::Run>(std::get<docx::Hyperlink>(child).children.at(0));
        for (const docx::RunChild& c : r.children) {
            if (const auto* t = std::get_if<docx::Text>(&c)) out += t->text;
            else if (std::holds_alternative<docx::Break>(c)) out += '|';
        }
    }
    return out;
}

// Each row gives a list of elements and the text they must join to, with "|" showing where one
// line ends.
TEST(CitationRuns, DisplayBlocksKeepTheirBoundaries) {
    const auto block = [](std::vector<RenderedElement> children, Display display) {
        return RenderedElement{ElementNode{std::move(children), display}};
    };
    struct Case {
        // The elements are passed as one list, since a boundary depends on the neighbours on both
        // sides of a block.
        std::vector<RenderedElement> elements;
        const char* text;
    };
    const Case cases[] = {
        // A block and what follows it: a line break between, none at the ends.
        {{block({piece("A. "), LinkPiece{piece("x.org/a"), "https://x.org/a"}}, Display::Block),
          block({piece("Note")}, Display::RightInline)},
         "A. x.org/a|Note"},
        {{piece("Before"), block({piece("Inside")}, Display::Indent), piece("after")}, "Before|Inside|after"},
        {{block({piece("Only")}, Display::Block)}, "Only"},
        {{block({block({piece("Nested")}, Display::Block)}, Display::Block), piece("x")}, "Nested|x"},
        // Side by side: a space, unless one is there.
        {{block({piece("[1]")}, Display::LeftMargin), block({piece("Text")}, Display::RightInline)}, "[1] Text"},
        {{block({piece("[1] ")}, Display::LeftMargin), block({piece("Text")}, Display::RightInline)}, "[1] Text"},
        {{piece("a"), block({piece(" b")}, Display::RightInline)}, "a b"},
        // Empty display elements leave nothing behind.
        {{block({}, Display::Block), piece("a"), block({}, Display::RightInline)}, "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(joined(rendered_elements_to_runs(c.elements)), c.text) << c.text;
    // A line break is a run of its own.
    const auto runs = rendered_elements_to_runs(cases[0].elements);
    // The four runs are "A. ", the link, the break and "Note", which puts the break at index 2.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(std::get<docx::Run>(runs[2]).children, (docx::RunChildren{docx::Break{}}));
    // In an entry, the boundaries are the content's own.
    RenderedEntry entry;
    // The field and its space come before a Block element, yet no break may separate them: the
    // block is the first of the content, so just the boundary before "Note" gives one.
    entry.first_field = ElementNode{{piece("[1]")}};
    entry.content = {block({piece("Body.")}, Display::Block), block({piece("Note")}, Display::RightInline)};
    docx::ParagraphChildren in_entry = entry_runs(entry);
    // The children are copied into a plain vector because joined takes that type.
    EXPECT_EQ(joined(std::vector<docx::ParagraphChild>(in_entry.begin(), in_entry.end())), "[1] Body.|Note");
}

// The second call must overwrite style "A" rather than keep it, while the bold set by the
// formatting survives both calls.
TEST(CitationRuns, SetRunStyleReplaces) {
    docx::Run run = set_run_style(styled_citation_run(piece("x", {.font_weight = FontWeight::Bold})), "A");
    run = set_run_style(std::move(run), "MissingCitation");
    EXPECT_EQ(run.property->style, "MissingCitation");
    EXPECT_EQ(run.property->bold, true);
}

}  // namespace
}  // namespace veltro::convert
