/*
 * Exercises the conversion of docx packages into the Pandoc block model, mostly by building a
 * small package in memory, reading it and comparing the blocks as JSON text or Markdown. The
 * helpers at the top build runs, paragraphs and a package whose styles and numberings the later
 * cases name by id, so changing one of those ids or names affects many tests at once. Other tests
 * start from package bytes or a body source and check that reading in steps, or a slice at a time,
 * gives what a whole read gives. The picture tests work in a temporary directory, since references
 * there depend on which files exist. Expected strings are exact, so a change in the JSON writer or
 * the Markdown formatter shows up here too.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/md5.h"
#include "convert/reader/context.h"
#include "convert/reader/reader.h"
#include "docx/package_writer.h"
#include "docx/reader/reader.h"
#include "markdown/formatter.h"
#include "model/json.h"

namespace veltro::convert {
namespace {

namespace fs = std::filesystem;

// Formulas are converted unless a test turns that off. The directory matters to the picture tests;
// the others pass a path that does not exist, which also shows that reading text needs no media
// folder.
ReadOptions read_options(const fs::path& dir, std::string media, bool convert_math = true) {
    ReadOptions options;
    options.directory = dir;
    options.media = std::move(media);
    options.convert_math = convert_math;
    return options;
}

// ---- Package building -------------------------------------------------------------

docx::Run text_run(std::string text) {
    // The run gets no formatting of its own, so callers can set single properties on the result
    // and know that all the rest is unset.
    docx::Run run;
    run.children.emplace_back(docx::Text{std::move(text), true});
    return run;
}

// The style is given by its id, such as VerbatimChar, and not by the display name Verbatim Char.
// The id has to be among the styles that package_with defines for the run to be read as a special
// kind.
docx::Run styled_run(std::string style, std::string text) {
    docx::Run run = text_run(std::move(text));
    run.property->style = std::move(style);
    return run;
}

// Leaving out the style gives a paragraph that names no style at all, which is another input than
// one naming an id the package lacks; StyleNameKinds tries both and expects a Para from each.
docx::Paragraph paragraph(std::vector<docx::ParagraphChild> children, std::optional<std::string> style = {}) {
    docx::Paragraph p;
    p.property.style = std::move(style);
    p.children = std::move(children);
    return p;
}

// An empty text gives a paragraph without runs.
docx::Paragraph text_paragraph(std::string text, std::optional<std::string> style = {}) {
    // No run and a run with an empty text are different inputs: normalize_inlines, for one, turns
    // an empty Str into a Space, so an empty run could leave a trace where the tests want an empty
    // paragraph.
    if (text.empty()) return paragraph({}, std::move(style));
    return paragraph({text_run(std::move(text))}, std::move(style));
}

// The number is that of the numbering instance, not of the abstract list behind it. For lists made
// by add_numbering the two are equal, but ListGrouping adds instances 8 and 10 that both belong to
// list 5. Levels count from zero.
docx::Paragraph numbered(std::string text, std::size_t num_id, std::size_t level = 0) {
    docx::Paragraph p = text_paragraph(std::move(text));
    p.property.numbering_property = docx::NumberingProperty{num_id, level};
    return p;
}

// Paragraphs and runs refer to a style by id, while its kind is told by its name. The ids in
// package_with, such as Code for "Source Code", differ from the names so that a mix-up of the two
// would make tests fail.
docx::Style style(std::string id, std::string name, docx::StyleType type = docx::StyleType::Paragraph) {
    docx::Style s = docx::new_style(std::move(id), type);
    s.name = std::move(name);
    return s;
}

// Abstract numbering id and instance id equal; one level 0 and one level 1.
void add_numbering(docx::DocxPackage& package, std::size_t id, std::string format, std::string text) {
    docx::AbstractNumbering abstract;
    abstract.id = id;
    // Both levels share format and text, which is enough to nest one list in another. Level 7,
    // which ListDetection asks for, is missing on purpose, and such a paragraph is expected to be
    // plain.
    for (std::size_t level = 0; level < 2; ++level) {
        docx::Level l;
        l.level = level;
        l.format = format;
        l.text = text;
        abstract.levels.push_back(l);
    }
    package.numberings.abstract_numberings.push_back(abstract);
    package.numberings.numberings.push_back(docx::Numbering{id, id, {}});
}

// The default styles are replaced, so a style exists in the tests if it is listed here, while the
// numberings are added to what the new package has. Names are written as "heading 1", "Heading 2"
// and "QUOTE" to check that case does not matter. Heading7 is a heading by name but lies beyond
// the levels that become a Header, so a plain Para is expected for it.
docx::DocxPackage package_with(std::vector<docx::DocumentChild> body) {
    docx::DocxPackage package = docx::new_docx_package();
    package.styles.styles = {
        style("Heading1", "heading 1"),      style("Heading2", "Heading 2"),   style("Heading7", "heading 7"),
        style("Metadata", "Metadata"),       style("RawHTML", "Raw HTML"),     style("Lang", "Source Code Language"),
        style("Code", "Source Code"),        style("BlockText", "Block Text"), style("Quote", "QUOTE"),
        style("VerbatimChar", "Verbatim Char", docx::StyleType::Character),
        style("InlineMath", "Inline Math", docx::StyleType::Character),
        style("DisplayMath", "Display Math", docx::StyleType::Character),
        style("RawHtmlChar", "Raw HTML Char", docx::StyleType::Character),
        style("Missing", "Missing Citation", docx::StyleType::Character),
    };
    // Bold that comes from the paragraph's style is the background against which a run's own bold
    // is judged in RunStylesAndFormatting.
    docx::Style bold = style("BoldPara", "Bold Para");
    bold.run_property.bold = true;
    package.styles.styles.push_back(bold);
    // Here the bold comes from a character style, so a run can be strong without any bold property
    // of its own.
    docx::Style strong = style("StrongChar", "Strong Char", docx::StyleType::Character);
    strong.run_property.bold = true;
    package.styles.styles.push_back(strong);
    // The indent sits in the style alone, so a paragraph using it is a list continuation by
    // inheritance, and can undo that with an empty indent of its own.
    docx::Style indented = style("Indented", "Indented");
    indented.paragraph_property.indent = docx::Indent{720, {}, {}, {}};
    package.styles.styles.push_back(indented);
    // List 1 is the ordinary bullet list; list 2 is the ordinary ordered one, where %1 stands for
    // the number of the level.
    add_numbering(package, 1, "bullet", "\u2022");
    add_numbering(package, 2, "decimal", "%1.");
    // A bullet with a blank text is no visible marker. Paragraphs of this list count as items only
    // when their text begins with a check box; otherwise they are continuations, as ListDetection
    // shows.
    add_numbering(package, 3, "bullet", " ");
    // The same as list 2 in all but its id, so that tests can tell whether two ordered lists of
    // equal looks are kept apart.
    add_numbering(package, 5, "decimal", "%1.");
    package.document.children = std::move(body);
    return package;
}

// Cuts the blocks array out of the JSON of a whole document, so expected strings need neither the
// version nor the metadata. Comparing text also means the model types need no equality operators,
// and a failed test prints both sides readably.
std::string blocks_json(const Blocks& blocks) {
    Pandoc doc;
    doc.blocks = blocks;
    const std::string json = pandoc_to_json(doc);
    const std::string key = "\"blocks\":";
    // Moves past the key, so that the rest begins with the opening bracket of the array. For an
    // array holding one empty Para the depth then goes 1, 2, 3 and back 2, 1, 0, and the text up
    // to that last bracket is returned.
    const std::size_t at = json.find(key) + key.size();
    std::string rest = json.substr(at);
    // The blocks array ends at the matching bracket.
    int depth = 0;
    // Brackets within strings must not change the depth: the text "[@a; @b]" of the Missing style
    // would otherwise be counted.
    bool in_string = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and an escaped backslash does not hide the quote after it.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return rest.substr(0, i + 1);
        }
    }
    // Reached only when the brackets do not balance; the whole rest is returned, so the comparison
    // fails and shows it.
    return rest;
}

// The shortest way from body to JSON, used when a test needs no notes, no other options and no
// changes to the package. A picture test passes its own directory.
std::string read_json(std::vector<docx::DocumentChild> body, const fs::path& dir = "/nonexistent-veltro") {
    return blocks_json(read_docx(package_with(std::move(body)), read_options(dir, "media")).blocks);
}

// Inlines have no JSON document of their own, so they are wrapped in one Plain block. Expected
// strings either pass through here as well or spell out the Plain wrapper.
std::string inlines_json(const Inlines& inlines) { return blocks_json({Plain{inlines}}); }

// ---- Inline clean-up ----------------------------------------------------------------

TEST(NormalizeInlines, SplitsAndJoins) {
    struct Case {
        Inlines in;
        Inlines out;
    };
    // White space within a Str becomes one Space however long it is, and white space that meets at
    // the border of two Strs is merged as well: "a " and " b" give a single Space. A Space that
    // was already an element is not merged, so "a " before it gives two. Adjacent words are not
    // joined, an empty Str becomes a Space, and the text inside an Emph is left as it is.
    const std::vector<Case> cases = {
        {{Str{" a  b "}}, {Space{}, Str{"a"}, Space{}, Str{"b"}, Space{}}},
        {{Str{"a "}, Str{" b"}}, {Str{"a"}, Space{}, Str{"b"}}},
        {{Str{"a "}, Space{}}, {Str{"a"}, Space{}, Space{}}},
        {{Str{""}}, {Space{}}},
        {{Str{"a"}, Str{"b"}}, {Str{"a"}, Str{"b"}}},
        {{Str{"x\u00a0y\u3000z"}}, {Str{"x"}, Space{}, Str{"y"}, Space{}, Str{"z"}}},
        {{Str{"a\t\nb\x0b\x0c\rc"}}, {Str{"a"}, Space{}, Str{"b"}, Space{}, Str{"c"}}},
        {{Str{"\u2003\u00e9t\u00e9\x01 \u00a0\u00a0\u4e2dz"}}, {Space{}, Str{"\u00e9t\u00e9\x01"}, Space{}, Str{"\u4e2dz"}}},
        // Separate formulas stay separate ("\\alpha" and "x" are not "\\alphax").
        {{Math{MathType::InlineMath, "\\alpha"}, Math{MathType::InlineMath, "x"}},
         {Math{MathType::InlineMath, "\\alpha"}, Math{MathType::InlineMath, "x"}}},
        {{Emph{{Str{" a "}}}}, {Emph{{Str{" a "}}}}},
    };
    // Both sides go through the same JSON writer, so a difference can only come from the inlines
    // themselves.
    for (const auto& c : cases) EXPECT_EQ(inlines_json(normalize_inlines(c.in)), inlines_json(c.out));
    // A long text (its words are counted first).
    std::string text;
    Inlines words;
    // A thousand repeats give four thousand inlines. Each repeat holds a two-character gap, which
    // must give one Space, and ends in an ideographic space, so the expected list ends with a
    // Space too.
    for (int i = 0; i < 1000; ++i) {
        text += "ab\u00a0 c\u3000";
        words.insert(words.end(), {Str{"ab"}, Space{}, Str{"c"}, Space{}});
    }
    EXPECT_EQ(inlines_json(normalize_inlines({Str{text}})), inlines_json(words));
    // Words are scanned several bytes at a time: each separator at each
    // offset, beside bytes that are not white space.
    for (std::size_t length = 1; length <= 17; ++length) {
        // The word takes exactly `length` bytes, so the separator starts at byte offsets 1 to 17
        // in turn. It ends in 0x7f, a control byte that is no white space and stands right beside
        // the separator.
        const std::string word = std::string(length - 1, 'w') + "\x7f";
        // The separators take one, two or three bytes in UTF-8, so a long one may also begin in
        // one group of scanned bytes and end in the next.
        for (const std::string sep : {" ", "\r", "\x0b", "\u00a0", "\u2003"})
            EXPECT_EQ(inlines_json(normalize_inlines({Str{word + sep + "z"}})),
                      inlines_json({Str{word}, Space{}, Str{"z"}}))
                << length;
        // These must not split the word. They include control bytes below the space, the byte just
        // above it, and letters of two and three bytes, so neither "not above a space" nor "not
        // ASCII" would do as a test for white space.
        for (const std::string other : {"\x01", "\x1f", "!", "\u00e9", "\u4e2d"})
            EXPECT_EQ(inlines_json(normalize_inlines({Str{word + other + "z"}})), inlines_json({Str{word + other + "z"}}))
                << length;
    }
}

// Formatting and links give the text inside them, and both kinds of break give a newline. The note
// and the formula give nothing, which is why the "c" of the link is followed directly by the
// newline of the soft break.
TEST(InlinePlainText, WalksFormattingAndLinks) {
    const Inlines inlines = {Str{"a"}, Space{}, Strong{{Code{{}, "b"}}}, LineBreak{}, Link{{}, {Str{"c"}}, {"u", ""}},
                             Note{{Para{{Str{"n"}}}}}, Math{MathType::InlineMath, "m"}, SoftBreak{}};
    EXPECT_EQ(inline_plain_text(inlines), "a b\nc\n");
}

// The two fixed digests are the well-known MD5 results for these inputs. They tie hex_digest to
// the standard, so the later picture tests can use it to work out the file names they expect.
TEST(MediaReference, PrefixAndDigest) {
    EXPECT_EQ(md5::hex_digest(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5::hex_digest("abc"), "900150983cd24fb0d6963f7d28e17f72");
    const std::string digest = md5::hex_digest("abc");
    struct Case {
        std::string media;
        std::string reference;
    };
    // Backslashes become slashes, and slashes at either end of the prefix are dropped before one
    // is put between it and the digest. When nothing is left of the prefix, as with "///", that
    // slash goes too, so the reference stays relative.
    const std::vector<Case> cases = {
        {"media", "media/" + digest + ".png"},
        {"img\\sub\\", "img/sub/" + digest + ".png"},
        {"/media/", "media/" + digest + ".png"},
        {"", digest + ".png"},
        {"///", digest + ".png"},
    };
    for (const auto& c : cases) EXPECT_EQ(media_reference(c.media, "abc", "png"), c.reference) << c.media;
}

// ---- Paragraph kinds -----------------------------------------------------------------

TEST(ReadDocx, EmptyBody) {
    const Pandoc doc = read_docx(package_with({}), read_options("/nonexistent-veltro", "media"));
    // A body without children gives no blocks, not one empty paragraph; an empty paragraph in the
    // body does give a Para, as the next test shows.
    EXPECT_TRUE(doc.blocks.empty());
    EXPECT_TRUE(doc.meta.empty());
    // The version has to be checked here because blocks_json cuts it away from everything it
    // compares.
    EXPECT_EQ(doc.api_version, (std::vector<std::uint32_t>{1, 20}));
}

TEST(ReadDocx, StyleNameKinds) {
    struct Case {
        std::optional<std::string> style;
        std::string text;
        std::string json;
    };
    // The same double space collapses in a Para but stays in a code block, where leading spaces
    // count. A language paragraph alone already makes a code block, with its text as the class,
    // even when that is empty. An indented paragraph with no list item before it is just a Para.
    const std::vector<Case> cases = {
        {{}, "a  b", R"([{"t":"Para","c":[{"t":"Str","c":"a"},{"t":"Space"},{"t":"Str","c":"b"}]}])"},
        {{}, "", R"([{"t":"Para","c":[]}])"},
        {"Unknown", "a", R"([{"t":"Para","c":[{"t":"Str","c":"a"}]}])"},
        {"Heading1", "A", R"([{"t":"Header","c":[1,["",[],[]],[{"t":"Str","c":"A"}]]}])"},
        {"Heading2", "B", R"([{"t":"Header","c":[2,["",[],[]],[{"t":"Str","c":"B"}]]}])"},
        {"Heading7", "C", R"([{"t":"Para","c":[{"t":"Str","c":"C"}]}])"},
        {"RawHTML", "<b>x</b>", R"([{"t":"RawBlock","c":["html","<b>x</b>"]}])"},
        {"Code", "  x = 1", R"([{"t":"CodeBlock","c":[["",[],[]],"  x = 1"]}])"},
        {"Lang", "", R"([{"t":"CodeBlock","c":[["",[""],[]],""]}])"},
        {"BlockText", "q", R"([{"t":"BlockQuote","c":[{"t":"Para","c":[{"t":"Str","c":"q"}]}]}])"},
        {"Quote", "q", R"([{"t":"BlockQuote","c":[{"t":"Para","c":[{"t":"Str","c":"q"}]}]}])"},
        {"Indented", "i", R"([{"t":"Para","c":[{"t":"Str","c":"i"}]}])"},
    };
    // The style id is printed with a failure, or a dash for the case without a style.
    for (const auto& c : cases) EXPECT_EQ(read_json({text_paragraph(c.text, c.style)}), c.json) << c.style.value_or("-");
}

TEST(ReadDocx, CodeBlocksJoin) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> paragraphs;  // style, text
        std::string json;
    };
    // The language paragraph gives the class and the code paragraphs after it are joined by
    // newlines. Empty code at the start is dropped but kept in the middle: "", "a", "", "b" gives
    // "a", an empty line and "b". Of two language paragraphs in a row the first counts and the
    // second leaves nothing behind. Any other paragraph in between ends the block.
    const std::vector<Case> cases = {
        {{{"Lang", "python"}, {"Code", "a"}, {"Code", "b"}}, R"([{"t":"CodeBlock","c":[["",["python"],[]],"a\nb"]}])"},
        {{{"Code", ""}, {"Code", "a"}, {"Code", ""}, {"Code", "b"}}, R"([{"t":"CodeBlock","c":[["",[],[]],"a\n\nb"]}])"},
        {{{"Lang", "c"}, {"Lang", "d"}}, R"([{"t":"CodeBlock","c":[["",["c"],[]],""]}])"},
        {{{"Code", "a"}, {"", "p"}, {"Code", "b"}},
         R"([{"t":"CodeBlock","c":[["",[],[]],"a"]},{"t":"Para","c":[{"t":"Str","c":"p"}]},{"t":"CodeBlock","c":[["",[],[]],"b"]}])"},
    };
    for (const auto& c : cases) {
        std::vector<docx::DocumentChild> body;
        for (const auto& [s, text] : c.paragraphs) {
            // An empty style name in a case stands for a paragraph without a style, not for a
            // style whose id is empty.
            body.emplace_back(text_paragraph(text, s.empty() ? std::nullopt : std::optional<std::string>(s)));
        }
        EXPECT_EQ(read_json(std::move(body)), c.json);
    }
}

// In a code paragraph the runs' bold and italic are ignored, their spaces are kept as written, and
// a break within the paragraph becomes a newline, so a block of coloured code comes out as its
// bare text.
TEST(ReadDocx, CodeKeepsTheTextOfFormattedRuns) {
    docx::Run italic = text_run("    # note  here");
    italic.property->italic = true;
    docx::Run bold = text_run("  x");
    bold.property->bold = true;
    EXPECT_EQ(read_json({paragraph({bold, docx::Run{{}, {docx::Break{}}}, italic}, "Code")}),
              R"([{"t":"CodeBlock","c":[["",[],[]],"  x\n    # note  here"]}])");
}

TEST(ReadDocx, FrontMatter) {
    // Metadata paragraphs at the very start of the body are gathered into one raw block, with a
    // line of dashes before and after. Its format name is "latex", unlike the "yaml" of metadata
    // found further on.
    const std::string latex = R"([{"t":"RawBlock","c":["latex","---\ntitle: A\nauthor: B\n---"]}])";
    EXPECT_EQ(read_json({text_paragraph("title: A", "Metadata"), text_paragraph("author: B", "Metadata")}), latex);
    // With a heading in front, the same two paragraphs are no longer front matter: each gives a
    // raw block of its own and no dashes are added.
    const std::string later = read_json(
        {text_paragraph("H", "Heading1"), text_paragraph("title: A", "Metadata"), text_paragraph("author: B", "Metadata")});
    EXPECT_NE(later.find(R"({"t":"RawBlock","c":["yaml","title: A"]},{"t":"RawBlock","c":["yaml","author: B"]})"),
              std::string::npos)
        << later;
}

// The letters are an ordinary paragraph that carries only a flag, so the reader has to hold them
// back until it sees what comes next.
docx::Paragraph drop_cap(std::string letters) {
    docx::Paragraph p = text_paragraph(std::move(letters));
    p.property.drop_cap = true;
    return p;
}

// A drop cap begins the paragraph after it, in the body, in a cell and in a
// note, whatever that paragraph's kind; with no paragraph after it, it
// stays a paragraph.
TEST(ReadDocx, DropCapsJoinTheParagraphAfter) {
    const docx::DocxTable table = docx::new_table(
        {docx::new_table_row({docx::TableCell{{}, {drop_cap("C"), text_paragraph("ell")}, false}})});
    docx::Run note_ref;
    note_ref.children.emplace_back(docx::FootnoteReference{1});
    // Walks through the ways a drop cap can end: "D" and "H" join a plain paragraph and a heading,
    // "I" and "t" in a row both go in front of the list item "em", while "A" before the table and
    // "E" at the end have nothing to join and stay paragraphs. "N" in the note and "C" in the cell
    // join within their own container.
    docx::DocxPackage package =
        package_with({drop_cap("D"), text_paragraph("rop cap."), drop_cap("H"), text_paragraph("eading", "Heading1"),
                      drop_cap("I"), drop_cap("t"), numbered("em", 2), drop_cap("A"), table, paragraph({note_ref}),
                      drop_cap("E")});
    package.footnotes.push_back(docx::Footnote{1, {drop_cap("N"), text_paragraph("ote")}});
    EXPECT_EQ(format_markdown(read_docx(std::move(package), read_options("/nonexistent-veltro", "")), {}),
              "Drop cap.\n\n# Heading\n\n1.  Item\n\nA\n\n| Cell |\n|------|\n\n[^1]\n\n[^1]: Note\n\nE\n");
}

TEST(ReadDocx, HorizontalRuleFromBottomBorder) {
    // The rule comes after the paragraph that has the border, and the paragraph is kept even
    // though it is empty, so one input paragraph gives two blocks.
    docx::Paragraph p = text_paragraph("");
    docx::ParagraphBorders borders;
    borders.bottom = docx::new_paragraph_border(docx::BorderPosition::Bottom);
    p.property.borders = borders;
    // A top border alone gives no rule; only the paragraph itself is expected.
    docx::Paragraph top_only = text_paragraph("t");
    docx::ParagraphBorders top;
    top.top = docx::new_paragraph_border(docx::BorderPosition::Top);
    top_only.property.borders = top;
    EXPECT_EQ(read_json({p, top_only}),
              R"([{"t":"Para","c":[]},{"t":"HorizontalRule"},{"t":"Para","c":[{"t":"Str","c":"t"}]}])");
}

// ---- Headings and bookmark links -------------------------------------------------------

docx::Paragraph heading_with_bookmark(std::string text, std::string bookmark) {
    // All bookmarks made here carry the number 1, even several in one body. Links refer to the
    // name, so the number has to match only between this start and this end.
    return paragraph({docx::BookmarkStart{1, std::move(bookmark)}, text_run(std::move(text)), docx::BookmarkEnd{1}},
                     "Heading1");
}

docx::Paragraph link_paragraph(std::optional<std::string> target, std::optional<std::string> anchor,
                               std::string text = "go") {
    docx::Hyperlink link = docx::new_hyperlink({text_run(std::move(text))});
    link.address->target = std::move(target);
    link.address->anchor = std::move(anchor);
    return paragraph({link});
}

TEST(ReadDocx, BookmarkLinksPointAtHeadingIds) {
    docx::DocxPackage package = package_with({});
    package.footnotes.push_back(docx::Footnote{1, {link_paragraph({}, "_Toc1")}});
    docx::Run note_ref;
    note_ref.children.emplace_back(docx::FootnoteReference{1});
    // The same link is put in a note, a table cell and the body, because each of these is read by
    // a different path and all have to see the same heading ids.
    docx::DocxTable table = docx::new_table({docx::new_table_row({docx::TableCell{{}, {link_paragraph({}, "_Toc1")}, false}})});
    package.document.children = {heading_with_bookmark("Intro", "_Toc1"), heading_with_bookmark("Intro", "_Toc2"),
                                 text_paragraph("Intro", "Heading1"), link_paragraph({}, "_Toc1"),
                                 link_paragraph({}, "_Toc2"), link_paragraph({}, "_Unknown"),
                                 link_paragraph("https://x.org/", "top"), paragraph({note_ref}), table};
    const std::string json = blocks_json(read_docx(std::move(package), read_options("/nonexistent-veltro", "")).blocks);
    const auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (std::size_t at = json.find(needle); at != std::string::npos; at = json.find(needle, at + 1)) ++n;
        return n;
    };
    // The first two headings have equal text, so _Toc1 gets "intro" and _Toc2 gets "intro-1". The
    // third heading has no bookmark and takes no id.
    EXPECT_EQ(count(R"(["#intro",""])"), 3u) << json;  // body, note, table cell
    EXPECT_EQ(count(R"(["#intro-1",""])"), 1u) << json;
    // A bookmark that belongs to no heading keeps its own name as the link's fragment.
    EXPECT_EQ(count(R"(["#_Unknown",""])"), 1u) << json;
    EXPECT_EQ(count(R"(["https://x.org/#top",""])"), 1u) << json;
    // The ids appear in the links alone: all three headings, bookmarked or not, are written with
    // an empty id.
    EXPECT_EQ(count(R"("Header","c":[1,["",[],[]])"), 3u) << json;
}

// Blocks are handed on as they are read, so a link may come before the
// heading it names, also one met later in a note or a table cell.
TEST(ReadDocx, LinksBeforeTheirHeadings) {
    docx::DocxPackage package = package_with({});
    package.footnotes.push_back(docx::Footnote{1, {heading_with_bookmark("Intro", "_B")}});
    docx::Run note_ref;
    note_ref.children.emplace_back(docx::FootnoteReference{1});
    docx::DocxTable table =
        docx::new_table({docx::new_table_row({docx::TableCell{{}, {heading_with_bookmark("Intro", "_C")}, false}})});
    package.document.children = {link_paragraph({}, "_A"), link_paragraph({}, "_B"), link_paragraph({}, "_C"),
                                 paragraph({note_ref}), heading_with_bookmark("Intro", "_A"), table};
    std::vector<std::string> blocks;
    ReadOptions options = read_options("/nonexistent-veltro", "");
    // The JSON is taken the moment a block is handed on, so a link that got its final address only
    // later would show the unfinished one here.
    options.blocks = [&](Block&& b) { blocks.push_back(blocks_json({std::move(b)})); };
    read_docx(std::move(package), options);
    // Three links, the paragraph with the note, the heading and the table; what is in the note and
    // in the cell does not go out as blocks of its own.
    ASSERT_EQ(blocks.size(), 6u);
    // Ids are given in reading order, with a note read where it is referred to. The note's heading
    // _B comes first and gets "intro", the body's _A gets "intro-1" and the cell's _C gets
    // "intro-2", whatever the order of the links.
    EXPECT_NE(blocks[0].find(R"(["#intro-1",""])"), std::string::npos) << blocks[0];
    EXPECT_NE(blocks[1].find(R"(["#intro",""])"), std::string::npos) << blocks[1];
    EXPECT_NE(blocks[2].find(R"(["#intro-2",""])"), std::string::npos) << blocks[2];
}

// A body read from a source twice, as a package read in steps gives it:
// fresh children each time, the same blocks as from the whole package.
TEST(ReadDocx, BodyFromASourceReadTwice) {
    docx::Run note_ref;
    note_ref.children.emplace_back(docx::FootnoteReference{1});
    const std::vector<docx::DocumentChild> body = {
        link_paragraph({}, "_A"), link_paragraph({}, "_B"), paragraph({note_ref}), heading_with_bookmark("Intro", "_A"),
        numbered("one", 2), numbered("two", 2), text_paragraph("x = 1", "Code"), text_paragraph("y = 2", "Code")};
    docx::DocxPackage package = package_with(body);
    package.footnotes.push_back(docx::Footnote{1, {heading_with_bookmark("Intro", "_B")}});
    // The result to compare with is taken from the same package while its body is still in place.
    const std::string whole = blocks_json(read_docx(package, read_options("/nonexistent-veltro", "")).blocks);

    // Hands fresh copies of `children`, skimmed when asked; counts them per
    // call in `handed`.
    std::vector<std::size_t> handed;
    // The reader it makes refers to the children and to `handed` without copying them, so both
    // must outlive it. A temporary vector passed here would be gone by the time the source is
    // read.
    const auto source_of = [&](const std::vector<docx::DocumentChild>& children) -> BodyReader {
        // The caller may pass a test that says which paragraphs it needs whole. Without one, all
        // children are handed over unchanged.
        return [&handed, &children](const BodyChildSink& each, const WholeParagraph* whole) {
            handed.push_back(0);
            for (const auto& child : children) {
                // A copy is made for each call because the receiver gets a child it may change or
                // empty, and the second pass has to start from the same content as the first.
                docx::DocumentChild copy = child;
                auto* p = std::get_if<docx::Paragraph>(&copy.variant());
                // A paragraph not needed whole keeps just the children with a note reference or a
                // formula. The note has to stay because headings inside it take ids too: here
                // "Intro" in the note is met before "Intro" in the body and decides both numbers.
                // A formula can make the read fail, so it is kept as well.
                if (whole != nullptr && p != nullptr && !(*whole)(p->property)) {
                    docx::ParagraphChildren kept;
                    for (auto& c : p->children) {
                        if (docx::has_note_reference(c) || docx::has_formula(c)) {
                            kept.push_back(std::move(c));
                        }
                    }
                    p->children = std::move(kept);
                }
                each(copy, nullptr);
                // Counted after the call returns, so a child on which the receiver throws is not
                // included.
                ++handed.back();
            }
        };
    };
    const BodyReader source = source_of(body);
    package.document.children.clear();
    // The package's own body is empty by now, so whatever arrives comes from the source; styles,
    // numberings and notes are still taken from the package.
    Blocks blocks;
    read_body_blocks(package, source, read_options("/nonexistent-veltro", ""), [&](Block&& b) { blocks.push_back(std::move(b)); });
    EXPECT_EQ(blocks_json(blocks), whole);
    // Two passes, both over all eight children: the links at the top can only be resolved once the
    // headings behind them are known, so the headings are looked for before any block is made.
    EXPECT_EQ(handed, (std::vector<std::size_t>{body.size(), body.size()}));

    // A heading that fails stops the search for heading links, but the
    // source is still read to its end before any block is given.
    const docx::Paragraph broken = paragraph({docx::Math{"<m:r><m:t>x</m:t>"}}, "Heading1");
    // One paragraph stands before the broken heading and one after it. The first would show a
    // block given too early, the second whether the source was really read to its end.
    const std::vector<docx::DocumentChild> failing = {text_paragraph("a"), broken, text_paragraph("b")};
    handed.clear();
    std::size_t given = 0;
    const BodyReader failing_source = source_of(failing);
    EXPECT_THROW(read_body_blocks(package, failing_source, read_options("/nonexistent-veltro", ""), [&](Block&&) { ++given; }),
                 Error);
    // The first pass hands over all three children in spite of the broken heading, and a second
    // one is begun. Only the first count is checked, as the failure may cut the second short. No
    // block is given, not even for the paragraph in front of the heading.
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0], failing.size());
    EXPECT_EQ(given, 0u);
}

// ---- Reading package bytes ----------------------------------------------------

// Paragraphs of a thousand letters: enough of them make a main document
// that is read a body child at a time.
constexpr std::size_t kBigBody = 4500;

// The bytes of a package whose body is `count` such paragraphs and then
// `last`, its main document edited by `edit`.
std::string package_bytes(std::size_t count, std::vector<docx::DocumentChild> last = {},
                          const std::function<void(std::string&)>& edit = {}) {
    // With kBigBody this comes to four and a half million letters, while the small case passes 3
    // and stays far below the size that is read in steps.
    std::vector<docx::DocumentChild> body(count, text_paragraph(std::string(1000, 'x')));
    for (auto& child : last) body.push_back(std::move(child));
    docx::DocxPackage package = package_with(std::move(body));
    docx::DocxParts parts = docx::build_docx_parts(package);
    if (edit) {
        // The main document is held in pieces, and a searched text might lie across two of them.
        // It is therefore joined before the edit and put back as a single piece.
        std::string document = docx::joined(parts.document);
        edit(document);
        parts.document = {document};
    }
    return docx::zip_docx_parts(parts);
}

// Changes the first match alone. The assertion needs a function without a result and leaves just
// this function, so when the text is missing the test is marked as failed but still goes on with
// the document unchanged.
void replace_once(std::string& text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A formula nested too deeply to be converted.
docx::Paragraph deep_formula() {
    // The elements are all properly closed, so it is the depth of 600 nested elements that stops
    // the conversion and not broken XML.
    std::string xml;
    for (int i = 0; i < 300; ++i) xml += "<m:d><m:e>";
    xml += "<m:r><m:t>x</m:t></m:r>";
    for (int i = 0; i < 300; ++i) xml += "</m:e></m:d>";
    return paragraph({docx::Math{xml}});
}

// Why a package is not read a body child at a time, and that it then reads
// as the package parsed whole (or fails as it does).
TEST(ReadDocxBytes, ReasonsNotToStreamAndTheWholeReadAfter) {
    // Puts a paragraph first whose properties follow its run. Someone who takes the run as it
    // comes cannot yet know how the paragraph is set, so the document has to be read whole.
    const auto late_properties = [](std::string& document) {
        replace_once(document, "<w:body>",
                     "<w:body><w:p><w:r><w:t>late</w:t></w:r><w:pPr><w:jc w:val=\"center\"/></w:pPr></w:p>");
    };
    // Leaves a paragraph open at the very end, so the fault shows only after thousands of good
    // paragraphs have been read.
    const auto broken_end = [](std::string& document) { replace_once(document, "</w:body>", "<w:p></w:body>"); };
    // The picture refers to a relationship the package does not have, again behind the whole long
    // body. The XML itself is well formed.
    const auto missing_picture = [](std::string& document) {
        replace_once(document, "</w:body>",
                     "<w:p><w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill>"
                     "<a:blip r:embed=\"rIdGone\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
                     "</wp:inline></w:drawing></w:r></w:p></w:body>");
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<CannotStream> reason;
    };
    // An empty reason means that the body was streamed to its end. The case with a link to a later
    // heading shows that such links are no reason to give up. The last case holds both a formula
    // that cannot be converted and a missing picture, and there the package's fault decides the
    // reason.
    const Case cases[] = {
        {"small", package_bytes(3), CannotStream::SmallDocument},
        {"streamed", package_bytes(kBigBody), std::nullopt},
        {"link to a heading further on", package_bytes(kBigBody, {link_paragraph({}, "_A"), heading_with_bookmark("Intro", "_A")}), std::nullopt},
        {"properties after children", package_bytes(kBigBody, {}, late_properties), CannotStream::LateProperties},
        {"ill-formed end", package_bytes(kBigBody, {}, broken_end), CannotStream::PackageFault},
        {"missing picture", package_bytes(kBigBody, {}, missing_picture), CannotStream::PackageFault},
        {"failing formula after a missing picture",
         package_bytes(kBigBody, {deep_formula()}, missing_picture), CannotStream::PackageFault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Blocks streamed;
        std::size_t discarded = 0;
        docx::PackageReader reader(c.bytes, docx::ReaderLimits{});
        // Blocks may already have been given when the reason is found, so the caller passes a
        // second function that tells it to throw them away. The sink has to be able to take its
        // blocks back until the call returns.
        EXPECT_EQ(read_streamed(reader, read_options("/nonexistent-veltro", ""),
                                [&](Block&& b) { streamed.push_back(std::move(b)); },
                                [&] {
                                    ++discarded;
                                    streamed.clear();
                                }),
                  c.reason);
        if (c.reason) {
            // Whatever went out before the reason was found must have been discarded, or the whole
            // read that follows would add the same blocks again.
            EXPECT_TRUE(streamed.empty());
        }

        // Holds either the JSON or the message of the error, so one comparison at the end covers
        // packages that read and packages that fail.
        std::string whole;
        try {
            whole = blocks_json(read_docx(docx::parse_docx_package(c.bytes), read_options("/nonexistent-veltro", "")).blocks);
            if (!c.reason) {
                // Compared as a truth value, because EXPECT_EQ would print both texts on failure
                // and each is millions of letters long.
                EXPECT_TRUE(blocks_json(streamed) == whole);
            }
        } catch (const Error& e) {
            whole = e.what();
        }
        // Reading from bytes chooses between streaming and the whole read by itself; for every
        // case the result or the error message must equal that of the package parsed first.
        std::string from_bytes;
        try {
            from_bytes = blocks_json(read_docx(DocxBytes{c.bytes}, read_options("/nonexistent-veltro", "")).blocks);
        } catch (const Error& e) {
            from_bytes = e.what();
        }
        EXPECT_TRUE(from_bytes == whole) << from_bytes.substr(0, 200) << "\n" << whole.substr(0, 200);
    }
}

// A read that fails converts the body once: nothing is read again, and
// what is not a fault of the package (a formula that cannot be converted,
// a failing sink, memory running out) is passed on as it is.
TEST(ReadDocxBytes, AFailingReadConvertsOnce) {
    // A case fails either through its last paragraph or through its sink, and `sink_failure` is
    // empty in the first kind. The expected text is looked for within the message.
    struct Case {
        const char* name;
        std::vector<docx::DocumentChild> last;
        std::function<void()> sink_failure;
        std::string expected;
    };
    const Case cases[] = {
        {"formula", {deep_formula()}, {}, "Error parsing XML: elements nested too deeply"},
        {"sink", {}, [] { throw std::logic_error("sink broke"); }, "sink broke"},
        {"memory", {}, [] { throw std::bad_alloc(); }, "std::bad_alloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = package_bytes(kBigBody, c.last);
        std::size_t given = 0;
        std::size_t discarded = 0;
        ReadOptions options = read_options("/nonexistent-veltro", "");
        options.blocks = [&](Block&&) {
            ++given;
            // Fails at exactly the tenth block. If the body were read again after that, the count
            // would go on past ten and nothing would throw a second time, so the test would notice
            // twice.
            if (c.sink_failure && given == 10) c.sink_failure();
        };
        options.discard = [&] { ++discarded; };
        try {
            read_docx(DocxBytes{bytes}, options);
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            // The three failures have different types, so they are caught by their common base and
            // told apart by their message. This also shows that a failure of the sink is not
            // wrapped in another error.
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        // Discarding comes before a fresh start, and there must be none: these failures would
        // simply happen again in a whole read.
        EXPECT_EQ(discarded, 0u);
        // No block went out twice.
        if (c.sink_failure) {
            EXPECT_EQ(given, 10u);
        } else {
            // The formula stands behind all 4500 paragraphs. A count that reaches that number
            // would mean that all of them went out before the failure, or that some went out
            // twice.
            EXPECT_LT(given, kBigBody);
        }
    }
}

TEST(ReadDocx, HeadingWithoutBookmarkDoesNotCount) {
    ReaderContext ctx;
    docx::DocxPackage package = package_with({});
    // Uses the context directly, as the ids given to headings cannot be seen in the finished
    // document.
    ctx = make_reader_context(package, "/nonexistent-veltro", "", false, false);
    // Without a bookmark nothing can link to the heading, so it must not use up the id "intro" for
    // a later one.
    read_docx_paragraph(text_paragraph("Intro", "Heading1"), ctx);
    EXPECT_TRUE(ctx.heading_ids.empty());
    // The id is made from the text in lower case, with the ampersand and the colon left out and
    // the two spaces turned into one hyphen: "Q&A:  Part 2" gives "qa-part-2". A bookmark that is
    // opened and not closed in the paragraph counts as well.
    read_docx_paragraph(paragraph({docx::BookmarkStart{1, "b"}, text_run("Q&A:  Part 2")}, "Heading1"), ctx);
    EXPECT_EQ(ctx.bookmark_targets.at("b"), "qa-part-2");
}

TEST(ReadDocx, Hyperlinks) {
    struct Case {
        std::optional<std::string> target;
        std::optional<std::string> anchor;
        std::string text;
        std::string json;
    };
    // Spaces at the ends of a link's text move out of the link, so " a " gives a Space, the link
    // and a Space. A link with neither target nor anchor is still a link, with an empty address.
    const std::vector<Case> cases = {
        {{}, "_Toc5", "a", R"([{"t":"Link","c":[["",[],[]],[{"t":"Str","c":"a"}],["#_Toc5",""]]}])"},
        {"https://e.org/", {}, " a ",
         R"([{"t":"Space"},{"t":"Link","c":[["",[],[]],[{"t":"Str","c":"a"}],["https://e.org/",""]]},{"t":"Space"}])"},
        {{}, {}, "a", R"([{"t":"Link","c":[["",[],[]],[{"t":"Str","c":"a"}],["",""]]}])"},
    };
    for (const auto& c : cases) {
        const std::string json = read_json({link_paragraph(c.target, c.anchor, c.text)});
        EXPECT_EQ(json, R"([{"t":"Para","c":)" + c.json + "}]");
    }
    // A formula in a link is read in its place.
    docx::Hyperlink with_formula = docx::new_hyperlink({text_run("math ")});
    with_formula.children.emplace_back(docx::Math{"<m:r><m:t>x</m:t></m:r>"});
    with_formula.children.emplace_back(text_run(" link"));
    with_formula.address->target = "u";
    // The spaces next to the formula stay inside the link because they lie between its parts; just
    // those at the outer ends are moved out.
    EXPECT_EQ(read_json({paragraph({with_formula})}),
              R"([{"t":"Para","c":[{"t":"Link","c":[["",[],[]],[{"t":"Str","c":"math"},{"t":"Space"},)"
              R"({"t":"Math","c":[{"t":"InlineMath"},"x"]},{"t":"Space"},{"t":"Str","c":"link"}],["u",""]]}]}])");
}

// ---- Runs -------------------------------------------------------------------------------

TEST(ReadDocx, RunStylesAndFormatting) {
    // Each property has three states: on, off and not set. Off and not set must be kept apart,
    // since a run that turns bold off within a bold paragraph style is itself formatting.
    const auto run_with = [](std::optional<bool> b, std::optional<bool> i, std::optional<bool> s) {
        docx::Run run = text_run("w");
        run.property->bold = b;
        run.property->italic = i;
        run.property->strike = s;
        return run;
    };
    // Hidden text gives nothing even when its style would make it code.
    docx::Run hidden = styled_run("VerbatimChar", "h");
    hidden.property->vanish = true;
    struct Case {
        docx::Run run;
        std::optional<std::string> paragraph_style;
        std::string json;
    };
    // Bold is set against the paragraph's style: in BoldPara a bold run is plain, a run with bold
    // turned off is Strong, and one that does not mention bold gets no Strong. Bold with italic
    // gives Strong alone, and bold with strike puts the Strikeout inside the Strong. Texts of the
    // special character styles are taken as they are, so the citation stays one Str with its
    // space.
    const std::vector<Case> cases = {
        {styled_run("VerbatimChar", "a  b"), {}, R"([{"t":"Code","c":[["",[],[]],"a  b"]}])"},
        {styled_run("InlineMath", "x^2"), {}, R"([{"t":"Math","c":[{"t":"InlineMath"},"x^2"]}])"},
        {styled_run("DisplayMath", "y"), {}, R"([{"t":"Math","c":[{"t":"DisplayMath"},"y"]}])"},
        {styled_run("RawHtmlChar", "<i>"), {}, R"([{"t":"RawInline","c":["html","<i>"]}])"},
        {styled_run("Missing", "[@a; @b]"), {}, R"([{"t":"Str","c":"[@a; @b]"}])"},
        {hidden, {}, "[]"},
        {run_with(true, {}, {}), {}, R"([{"t":"Strong","c":[{"t":"Str","c":"w"}]}])"},
        {run_with(true, true, {}), {}, R"([{"t":"Strong","c":[{"t":"Str","c":"w"}]}])"},
        {run_with(true, {}, true), {}, R"([{"t":"Strong","c":[{"t":"Strikeout","c":[{"t":"Str","c":"w"}]}]}])"},
        {run_with({}, true, {}), {}, R"([{"t":"Emph","c":[{"t":"Str","c":"w"}]}])"},
        {run_with({}, {}, true), {}, R"([{"t":"Strikeout","c":[{"t":"Str","c":"w"}]}])"},
        {run_with(false, false, false), {}, R"([{"t":"Str","c":"w"}])"},
        {run_with(true, {}, {}), "BoldPara", R"([{"t":"Str","c":"w"}])"},
        {run_with({}, true, {}), "BoldPara", R"([{"t":"Emph","c":[{"t":"Str","c":"w"}]}])"},
        {run_with(false, {}, {}), "BoldPara", R"([{"t":"Strong","c":[{"t":"Str","c":"w"}]}])"},
        {styled_run("StrongChar", "w"), {}, R"([{"t":"Strong","c":[{"t":"Str","c":"w"}]}])"},
    };
    docx::DocxPackage package = package_with({});
    for (const auto& c : cases) {
        // A fresh context for each run keeps one case from influencing the next; the package with
        // its styles is shared.
        ReaderContext ctx = make_reader_context(package, "/nonexistent-veltro", "", false, false);
        // The paragraph style is handed to read_docx_run as a pointer, and null stands for a
        // paragraph without one.
        const StyleInfo* paragraph_style = c.paragraph_style ? find_style(ctx, *c.paragraph_style) : nullptr;
        EXPECT_EQ(inlines_json(read_docx_run(c.run, ctx, paragraph_style ? paragraph_style->style : nullptr)),
                  R"([{"t":"Plain","c":)" + c.json + "}]")
            << c.json;
    }
}

TEST(ReadDocx, RunContent) {
    // One run may mix texts with other content, and the order is kept. A tab counts as white
    // space, a page break is an ordinary line break, and deleted text is left out even in a run
    // that is not marked as deleted.
    docx::Run run = text_run("a");
    run.children.emplace_back(docx::Tab{});
    run.children.emplace_back(docx::Text{"b", false});
    run.children.emplace_back(docx::Break{docx::BreakType::Page});
    run.children.emplace_back(docx::DeleteText{"gone", false});
    run.children.emplace_back(docx::Text{"c", false});
    EXPECT_EQ(read_json({paragraph({run})}),
              R"([{"t":"Para","c":[{"t":"Str","c":"a"},{"t":"Space"},{"t":"Str","c":"b"},{"t":"LineBreak"},{"t":"Str","c":"c"}]}])");
}

TEST(ReadDocx, TrackedChanges) {
    docx::Run deleted;
    deleted.children.emplace_back(docx::DeleteText{"old", false});
    // The document is read as if all changes were accepted: the inserted run is joined in as
    // normal text and the deleted one vanishes, leaving one Space on either side of "new".
    const std::string json = read_json({paragraph(
        {text_run("a "), docx::new_insert(text_run("new")), docx::Delete{{deleted}, docx::RevisionMark{"x", "y"}}, text_run(" b")})});
    EXPECT_EQ(json,
              R"([{"t":"Para","c":[{"t":"Str","c":"a"},{"t":"Space"},{"t":"Str","c":"new"},{"t":"Space"},{"t":"Str","c":"b"}]}])");
}

TEST(ReadDocx, CheckBoxes) {
    // A content control with a check box gives the box as text, and one without gives the runs it
    // holds, so no text is lost when the control is of some other kind.
    docx::StructuredDocumentTag checked;
    checked.property->checkbox = docx::CheckBox{true};
    docx::StructuredDocumentTag plain;
    plain.runs.push_back(text_run("kept"));
    EXPECT_EQ(read_json({paragraph({checked, text_run(" done")}), paragraph({plain})}),
              R"([{"t":"Para","c":[{"t":"Str","c":"☒"},{"t":"Space"},{"t":"Str","c":"done"}]},)"
              R"({"t":"Para","c":[{"t":"Str","c":"kept"}]}])");
}

TEST(ReadDocx, MathSwitch) {
    const docx::Paragraph p = paragraph({docx::Math{"<m:r><m:t>x</m:t></m:r>"}, docx::Math{"<m:r><m:t>y</m:t></m:r>"}});
    // With the switch off the formulas are left out without a substitute, but their paragraph
    // remains as an empty Para.
    EXPECT_EQ(blocks_json(read_docx(package_with({p}), read_options("/nonexistent-veltro", "", false)).blocks), R"([{"t":"Para","c":[]}])");
    const std::string on = read_json({p});
    EXPECT_EQ(on, R"([{"t":"Para","c":[{"t":"Math","c":[{"t":"InlineMath"},"x"]},{"t":"Math","c":[{"t":"InlineMath"},"y"]}]}])");
}

// Two OMML formulas side by side are two formulas; runs of the math styles
// that follow each other are pieces of one.
TEST(ReadDocx, AdjacentFormulas) {
    // The formula for alpha ends in a LaTeX command, so joining it with the next would give
    // "\\alphax", another command altogether.
    const docx::Math alpha{"<m:r><m:t>\u03B1</m:t></m:r>"};
    const docx::Math x{"<m:r><m:t>x</m:t></m:r>"};
    const std::string math = R"({"t":"Math","c":[{"t":"InlineMath"},)";
    EXPECT_EQ(read_json({paragraph({alpha, x})}), R"([{"t":"Para","c":[)" + math + R"("\\alpha"]},)" + math + R"("x"]}]}])");
    EXPECT_EQ(read_json({paragraph({styled_run("InlineMath", "x^"), styled_run("InlineMath", "2")})}),
              R"([{"t":"Para","c":[)" + math + R"("x^2"]}]}])");
    // An OMML formula and a run of the math style do not join in either order; the pieces have to
    // come from the same kind of source.
    EXPECT_EQ(read_json({paragraph({x, styled_run("InlineMath", "y")})}),
              R"([{"t":"Para","c":[)" + math + R"("x"]},)" + math + R"("y"]}]}])");
    EXPECT_EQ(read_json({paragraph({styled_run("InlineMath", "y"), x})}),
              R"([{"t":"Para","c":[)" + math + R"("y"]},)" + math + R"("x"]}]}])");
}

// ---- Lists ---------------------------------------------------------------------------------

TEST(ReadDocx, ListDetection) {
    docx::Run box = text_run("\u2610 task");
    docx::Paragraph box_item = paragraph({box});
    box_item.property.numbering_property = docx::NumberingProperty{3, 0};
    // Indented by the paragraph itself, without any numbering: this counts as a continuation of a
    // list.
    docx::Paragraph indented = text_paragraph("i");
    indented.property.indent = docx::Indent{720, {}, {}, {}};
    docx::Paragraph by_style = text_paragraph("s", "Indented");
    docx::Paragraph style_overridden = text_paragraph("o", "Indented");
    // An indent that is present but empty replaces the one of the style, so the paragraph is plain
    // again.
    style_overridden.property.indent = docx::Indent{};
    docx::Paragraph no_id = text_paragraph("n");
    // A numbering property without an instance id is treated like none at all, unlike id 0 or 99,
    // which make the paragraph a continuation.
    no_id.property.numbering_property = docx::NumberingProperty{};
    struct Case {
        docx::Paragraph p;
        // Compared with the index of the alternative that ReaderItem holds, so the order of the
        // alternatives there must not change without changing these numbers.
        std::size_t kind;  // 0 plain, 1 continuation, 2 list item
        bool ordered = false;
    };
    const std::vector<Case> cases = {
        {numbered("a", 2), 2, true},
        {numbered("a", 1), 2, false},
        {numbered("a", 1, 1), 2, false},
        {numbered("a", 1, 7), 0},  // no such level
        {box_item, 2, false},
        {numbered("plain", 3), 1},
        {numbered("a", 0), 1},   // no numbering instance
        {numbered("a", 99), 1},  // no numbering instance
        {indented, 1},
        {by_style, 1},
        {style_overridden, 0},
        {no_id, 0},
        {text_paragraph("p"), 0},
    };
    docx::DocxPackage package = package_with({});
    for (const auto& c : cases) {
        ReaderContext ctx = make_reader_context(package, "/nonexistent-veltro", "", false, false);
        const ReaderItem item = read_docx_paragraph(c.p, ctx);
        // The case refers into the vector, so the distance of its address from the first element
        // is its position, which names it in the message.
        EXPECT_EQ(item.index(), c.kind) << "case " << (&c - cases.data());
        if (const auto* entry = std::get_if<ListEntry>(&item)) {
            EXPECT_EQ(entry->ordered, c.ordered);
        }
    }
}

TEST(ReadDocx, ListGrouping) {
    // These two are list items, that is, arrays of blocks, while p is a single block. This decides
    // whether a case wraps them in a list or puts them beside one.
    const std::string a = R"([{"t":"Para","c":[{"t":"Str","c":"a"}]}])";
    const std::string b = R"([{"t":"Para","c":[{"t":"Str","c":"b"}]}])";
    const std::string p = R"({"t":"Para","c":[{"t":"Str","c":"p"}]})";
    const auto ordered = [](int start, const std::string& items) {
        return R"({"t":"OrderedList","c":[[)" + std::to_string(start) + R"(,{"t":"DefaultStyle"},{"t":"DefaultDelim"}],[)" +
               items + "]]}";
    };
    const auto bullets = [](const std::string& items) { return R"({"t":"BulletList","c":[)" + items + "]}"; };
    docx::Paragraph from_three = numbered("a", 6);
    docx::Paragraph from_five = numbered("a", 7);
    docx::Paragraph continuation = text_paragraph("p");
    continuation.property.indent = docx::Indent{720, {}, {}, {}};
    struct Case {
        std::vector<docx::DocumentChild> body;
        std::string json;
    };
    // A trace for the numbers: list 6 starts at 3, so its two items are 3 and 4, and after the
    // paragraph the list goes on at 5. Instances 5 and 10 share one count, so two items followed
    // by a third give a start of 3. Instance 8 goes back to 1 at its first item alone; an item of
    // instance 5 after that is number 2 and stays in the same list.
    const std::vector<Case> cases = {
        // Numbering continues across interruptions of the same numbering id.
        {{numbered("a", 5), numbered("b", 5), text_paragraph("p"), numbered("a", 5)},
         "[" + ordered(1, a + "," + b) + "," + p + "," + ordered(3, a) + "]"},
        // A list starts at its level's start, or the instance's override.
        {{from_three, numbered("b", 6), text_paragraph("p"), from_three},
         "[" + ordered(3, a + "," + b) + "," + p + "," + ordered(5, a) + "]"},
        {{from_five}, "[" + ordered(5, a) + "]"},
        // Another list begins a list of its own; its instances count on together.
        {{numbered("a", 5), numbered("b", 2)}, "[" + ordered(1, a) + "," + ordered(1, b) + "]"},
        {{numbered("a", 5), numbered("b", 10), text_paragraph("p"), numbered("a", 10)},
         "[" + ordered(1, a + "," + b) + "," + p + "," + ordered(3, a) + "]"},
        // An instance that overrides the start restarts the count at its
        // first item; the instances of its list count on from there.
        {{numbered("a", 5), numbered("b", 5), numbered("a", 8), numbered("b", 8)},
         "[" + ordered(1, a + "," + b) + "," + ordered(1, a + "," + b) + "]"},
        {{numbered("a", 5), numbered("b", 5), text_paragraph("p"), numbered("a", 8), numbered("b", 5)},
         "[" + ordered(1, a + "," + b) + "," + p + "," + ordered(1, a + "," + b) + "]"},
        {{numbered("a", 8), numbered("b", 8), text_paragraph("p"), numbered("a", 8)},
         "[" + ordered(1, a + "," + b) + "," + p + "," + ordered(3, a) + "]"},
        // Bullets go on whatever their list.
        {{numbered("a", 1), numbered("b", 11)}, "[" + bullets(a + "," + b) + "]"},
        {{numbered("a", 2), numbered("b", 1)}, "[" + ordered(1, a) + "," + bullets(b) + "]"},
        // Nesting, and a jump of levels opens one list.
        {{numbered("a", 1), numbered("b", 1, 1), numbered("a", 1)},
         "[" + bullets(R"([{"t":"Para","c":[{"t":"Str","c":"a"}]},)" + bullets(b) + "]," + a) + "]"},
        {{numbered("a", 1, 1)}, "[" + bullets(a) + "]"},
        // Continuations join the last item or stand alone.
        {{numbered("a", 1), continuation}, "[" + bullets(R"([{"t":"Para","c":[{"t":"Str","c":"a"}]},)" + p + "]") + "]"},
        {{continuation}, "[" + p + "]"},
    };
    docx::DocxPackage package = package_with({});
    // The lines after each add_numbering change the entry at the back, so they must follow it
    // directly. List 6 gets its start from the abstract list, list 7 from an override in its
    // instance.
    add_numbering(package, 6, "decimal", "%1.");
    package.numberings.abstract_numberings.back().levels[0].start = 3;
    add_numbering(package, 7, "decimal", "%1.");
    package.numberings.numberings.back().level_overrides.push_back(docx::LevelOverride{0, 5});
    // Two more instances of list 5: one restarts it at 1.
    package.numberings.numberings.push_back(docx::Numbering{8, 5, {docx::LevelOverride{0, 1}}});
    package.numberings.numberings.push_back(docx::Numbering{10, 5, {}});
    // A bullet list of its own with another sign, to show that bullets of different lists still
    // end up in one list.
    add_numbering(package, 11, "bullet", "-");
    for (const auto& c : cases) {
        package.document.children = c.body;
        // One package serves all cases and just its body changes, so this also shows that the
        // count of a list does not carry over from one read to the next.
        EXPECT_EQ(blocks_json(read_docx(package, read_options("/nonexistent-veltro", "")).blocks), c.json);
    }
}

TEST(ReadDocx, DeepListLevelsStayBounded) {
    std::vector<docx::DocumentChild> body;
    docx::DocxPackage package = package_with({});
    docx::AbstractNumbering deep;
    deep.id = 9;
    // Every paragraph lies one level deeper than the one before, so without a limit the lists
    // would nest two hundred deep and later steps that walk the blocks recursively would go as
    // deep.
    for (std::size_t level = 0; level < 200; ++level) {
        docx::Level l;
        l.level = level;
        l.format = "bullet";
        l.text = "-";
        deep.levels.push_back(l);
        body.emplace_back(numbered("x", 9, level));
    }
    package.numberings.abstract_numberings.push_back(deep);
    package.numberings.numberings.push_back(docx::Numbering{9, 9, {}});
    package.document.children = std::move(body);
    const Pandoc doc = read_docx(std::move(package), read_options("/nonexistent-veltro", "", false));
    std::size_t depth = 0;
    const Block* b = &doc.blocks.at(0);
    // The nested list is the last block of the last item, so following the last ones leads down to
    // the deepest level; the loop ends at the first block that is no bullet list.
    while (const auto* list = std::get_if<BulletList>(&b->variant())) {
        ++depth;
        b = &list->items.back().back();
    }
    EXPECT_EQ(depth, 32u);
}

// ---- Tables and notes ------------------------------------------------------------------------

docx::TableCell cell(std::vector<docx::DocumentChild> children) { return docx::TableCell{{}, std::move(children), false}; }

TEST(ReadDocx, Tables) {
    // The first row becomes the header. A table without rows gives a Null block, and an empty cell
    // is an empty array that still takes its place in the row.
    const std::string a = R"([{"t":"Para","c":[{"t":"Str","c":"a"}]}])";
    EXPECT_EQ(read_json({docx::new_table({})}), R"([{"t":"Null"}])");
    EXPECT_EQ(read_json({docx::new_table({docx::new_table_row({cell({text_paragraph("a")}), cell({})})})}),
              R"([{"t":"Table","c":[[],[{"t":"AlignDefault"},{"t":"AlignDefault"}],[0.0,0.0],[)" + a + R"(,[]],[]]}])");
    // A list paragraph in a cell is a plain paragraph; a nested table stays a table.
    const docx::DocxTable inner = docx::new_table({docx::new_table_row({cell({text_paragraph("a")})})});
    // The first row has one cell and the second three. The table is then one column wide by its
    // alignments, yet the longer row keeps all its cells.
    const std::string json = read_json({docx::new_table({docx::new_table_row({cell({numbered("a", 1), inner})}),
                                                         docx::new_table_row({cell({}), cell({}), cell({})})})});
    EXPECT_EQ(json, R"([{"t":"Table","c":[[],[{"t":"AlignDefault"}],[0.0],[[{"t":"Para","c":[{"t":"Str","c":"a"}]},)"
                    R"({"t":"Table","c":[[],[{"t":"AlignDefault"}],[0.0],[)" + a + R"(],[]]}]],[[[],[],[]]]]}])");
}

// A cell spanning columns is followed by empty cells for the columns it
// covers, the continuation of a vertical merge is an empty cell, and so are
// the grid columns a row leaves empty before its first cell, so that every
// cell stays in its column.
TEST(ReadDocx, MergedCellsKeepTheirColumns) {
    // Builds a cell with a span and, if asked for, a place in a vertical merge. A span of 1 is an
    // ordinary cell.
    const auto merged = [](std::string text, std::size_t span, std::optional<docx::VMergeType> merge = {}) {
        docx::TableCell c = cell({text_paragraph(std::move(text))});
        c.property.grid_span = span;
        c.property.vertical_merge = merge;
        return c;
    };
    const auto text_cell = [](std::string text) { return cell({text_paragraph(std::move(text))}); };
    // A row that leaves its first grid column empty.
    docx::TableRow late = docx::new_table_row({text_cell("4"), text_cell("0.90")});
    late.grid_before = 1;
    const docx::DocxTable table = docx::new_table({
        docx::new_table_row({text_cell("Item"), text_cell("Qty"), text_cell("Price")}),
        docx::new_table_row({merged("Apples, no quantity given", 2), text_cell("3.50")}),
        docx::new_table_row({merged("Pears", 1, docx::VMergeType::Restart), text_cell("2"), text_cell("1.20")}),
        // What a continuation holds is not shown: the merged cell shows the first.
        docx::new_table_row({merged("hidden", 1, docx::VMergeType::Continue), text_cell("3"), text_cell("1.10")}),
        late,
    });
    // Checked as Markdown because there a shifted cell shows at once: "3.50" has to stand below
    // "Price" although its row has just two cells, and "1.10" although the cell before it is a
    // continuation.
    EXPECT_EQ(format_markdown(read_docx(package_with({table}), read_options("/nonexistent-veltro", "")), {}),
              "| Item                      | Qty | Price |\n"
              "|---------------------------|-----|-------|\n"
              "| Apples, no quantity given |     | 3.50  |\n"
              "| Pears                     | 2   | 1.20  |\n"
              "|                           | 3   | 1.10  |\n"
              "|                           | 4   | 0.90  |\n");
    // A span fills at most the grid's columns, or as many as a word
    // processor allows when the grid has fewer.
    for (const auto& [grid, columns] : std::vector<std::pair<std::size_t, std::size_t>>{{3, 63}, {100, 100}}) {
        // The largest possible span shows that the number is limited before it is used: added to
        // the one column already filled it would wrap round to zero.
        docx::DocxTable wide = docx::new_table({docx::new_table_row({text_cell("a"), merged("all", SIZE_MAX)})});
        wide.grid.assign(grid, 1000);
        const Pandoc doc = read_docx(package_with({wide}), read_options("/nonexistent-veltro", ""));
        // The first cell counts towards the limit. With a grid of 3 the spanning cell fills 62
        // columns to reach 63, and with a grid of 100 it fills the other 99.
        EXPECT_EQ(std::get<Table>(doc.blocks.at(0).variant()).header.size(), columns);
    }
}

// ---- Paragraphs in slices ---------------------------------------------------------

// A body whose paragraphs go out a slice at a time gives the blocks and the
// Markdown of the whole read, however small the slices: cuts fall inside
// emphasis that merges, among spaces at a paragraph's ends, before
// line-start characters and breaks, between formula runs that join, inside
// a citation written across runs, around a note and a link to a later
// heading, and inside long texts. Front matter, a list and code around the
// paragraphs go out in order.
TEST(ReadDocx, ParagraphsInSlicesAsWhole) {
    const auto italic = [](std::string text) {
        docx::Run run = text_run(std::move(text));
        run.property->italic = true;
        return run;
    };
    docx::Run bold = text_run(" c");
    bold.property->bold = true;
    // Gives "x", a break, "- dash", two breaks and "1. one", all in one run. Both texts would
    // start a list in Markdown if they stood unescaped at the start of a line, so a slice that
    // begins there must still know what came before.
    docx::Run breaks = text_run("x");
    for (const char* text : {"- dash", "", "1. one"}) {
        breaks.children.emplace_back(docx::Break{});
        if (*text != '\0') breaks.children.emplace_back(docx::Text{text, true});
    }
    docx::Run note;
    note.children.emplace_back(docx::FootnoteReference{1});
    docx::Hyperlink link = docx::new_hyperlink({text_run(" to intro ")});
    link.address->anchor = "_A";
    std::string long_text;
    // Every word is followed by two white-space characters, some of them an ideographic space and
    // a blank, so a cut can fall between two that must give a single Space.
    for (int i = 0; i < 300; ++i) long_text += i % 7 == 0 ? "word\u3000 " : "word  ";
    // The citation is split in the middle of its key, the note comes between a word and a bracket,
    // and the link points to a heading at the end of the body. A cut at any of these may not
    // change the result.
    docx::Paragraph awkward = paragraph({text_run("  lead  words "), italic("a"), italic("b "), bold,
                                         breaks, styled_run("InlineMath", "x^"), styled_run("InlineMath", "2"),
                                         text_run("[see @do"), text_run("e, p. 3] and"), note,
                                         text_run("(after the note)"), link, text_run(long_text),
                                         docx::new_insert(text_run("ins")), text_run("end  ")});
    std::vector<docx::ParagraphChild> letters(40, text_run("a"));
    docx::Paragraph ruled = text_paragraph("ruled");
    docx::ParagraphBorders borders;
    borders.bottom = docx::new_paragraph_border(docx::BorderPosition::Bottom);
    ruled.property.borders = borders;
    const std::vector<docx::DocumentChild> body = {
        text_paragraph("title: A", "Metadata"), numbered("item", 1), awkward, paragraph(letters),
        text_paragraph(""), text_paragraph("   "), ruled, text_paragraph("x = 1", "Code"),
        text_paragraph("y = 2", "Code"), paragraph({styled_run("DisplayMath", "-x")}),
        heading_with_bookmark("Intro", "_A")};
    docx::DocxPackage package = package_with(body);
    package.footnotes.push_back(docx::Footnote{1, {text_paragraph("in the note")}});

    // The whole read is done once and serves as the measure for all slice sizes, both as blocks
    // and as Markdown.
    const Pandoc whole = read_docx(package, read_options("/nonexistent-veltro", ""));
    const std::string whole_markdown = format_markdown(whole, {});
    // From a single inline at a time up to a size that is larger than most paragraphs here, so
    // that a paragraph that fits in one slice is tried too.
    for (const std::size_t size : {1, 2, 3, 7, 4096}) {
        Blocks blocks;
        MarkdownStream markdown({});
        std::size_t most_slices = 0;
        ReadOptions options = read_options("/nonexistent-veltro", "");
        // A reference into the options, so what is set through it is what read_docx sees; it has
        // to be filled in before the call.
        ParagraphSink& paragraphs = options.paragraphs;
        paragraphs.slice_size = size;
        paragraphs.take = [&](InlineSlices& slices) {
            Para para;
            std::size_t count = 0;
            // The Markdown stream asks for one slice after another until this returns false. Each
            // is copied into the paragraph rather than moved, because the stream goes on to use it
            // after the return.
            markdown.add_paragraph([&](Inlines& slice) {
                if (!slices.next(slice)) return false;
                para.content.insert(para.content.end(), slice.begin(), slice.end());
                ++count;
                return true;
            });
            most_slices = std::max(most_slices, count);
            blocks.push_back(std::move(para));
        };
        // Blocks that are not handed out in slices arrive here. They go to the same stream and the
        // same list, so the comparison also covers the order between the two ways.
        options.blocks = [&](Block&& b) {
            markdown.add(b);
            blocks.push_back(std::move(b));
        };
        read_docx(package, options);
        EXPECT_EQ(blocks_json(blocks), blocks_json(whole.blocks)) << "slices of " << size;
        EXPECT_EQ(markdown.finish(), whole_markdown) << "slices of " << size;
        // Proves that the small sizes really were used: if the long paragraph came in a few large
        // slices, the results would agree as well and the test would show nothing.
        if (size < 10) {
            EXPECT_GT(most_slices, 40u) << "slices of " << size;
        }
    }
}

// The "x" in front tells in the result which paragraph a note belongs to, also when the note
// itself turns out empty.
docx::Paragraph note_ref_paragraph(std::size_t id, bool endnote = false) {
    docx::Run run;
    if (endnote) {
        run.children.emplace_back(docx::EndnoteReference{id});
    } else {
        run.children.emplace_back(docx::FootnoteReference{id});
    }
    return paragraph({text_run("x"), run});
}

TEST(ReadDocx, Notes) {
    // Reference 7 has no note and gives an empty Note. Endnote 2 must give "e" and not the empty
    // footnote with the same id, as the two kinds are numbered apart. Note 1 is referred to twice
    // and is written out in full both times.
    docx::DocxPackage package = package_with({note_ref_paragraph(1), note_ref_paragraph(7), note_ref_paragraph(2, true),
                                              note_ref_paragraph(3), note_ref_paragraph(1)});
    package.footnotes.push_back(docx::Footnote{1, {numbered("n", 1), text_paragraph("m", "Code")}});
    package.footnotes.push_back(docx::Footnote{2, {}});
    // A note that refers to itself is expanded once.
    package.footnotes.push_back(docx::Footnote{3, {note_ref_paragraph(3)}});
    package.endnotes.push_back(docx::Endnote{2, {text_paragraph("e")}});
    // Of two notes with one id the first is read.
    package.footnotes.push_back(docx::Footnote{1, {text_paragraph("second")}});
    const std::string json = blocks_json(read_docx(std::move(package), read_options("/nonexistent-veltro", "")).blocks);
    const std::string x = R"({"t":"Str","c":"x"})";
    // In a note a list paragraph is a plain Para, but a code paragraph is still a code block.
    const std::string one = R"({"t":"Note","c":[{"t":"Para","c":[{"t":"Str","c":"n"}]},{"t":"CodeBlock","c":[["",[],[]],"m"]}]})";
    EXPECT_EQ(json, R"([{"t":"Para","c":[)" + x + "," + one + R"(]},)"
                    R"({"t":"Para","c":[)" + x + R"(,{"t":"Note","c":[]}]},)"
                    R"({"t":"Para","c":[)" + x + R"(,{"t":"Note","c":[{"t":"Para","c":[{"t":"Str","c":"e"}]}]}]},)"
                    R"({"t":"Para","c":[)" + x + R"(,{"t":"Note","c":[{"t":"Para","c":[)" + x + R"(,{"t":"Note","c":[]}]}]}]},)"
                    R"({"t":"Para","c":[)" + x + "," + one + "]}]");
}

TEST(ReadDocx, NotesReferringToNotesStayBounded) {
    // Each note refers 200 times to the next: fully expanded, the body's
    // references would copy 200^6 paragraphs.
    const auto referring = [](std::size_t to) {
        docx::Run run;
        // All the references sit in one run, so the number of runs gives no hint of how much the
        // notes would grow.
        for (int i = 0; i < 200; ++i) run.children.emplace_back(docx::FootnoteReference{to});
        return paragraph({run});
    };
    docx::DocxPackage package = package_with({referring(1)});
    for (std::size_t id = 1; id <= 6; ++id) package.footnotes.push_back(docx::Footnote{id, {referring(id + 1)}});
    package.footnotes.push_back(docx::Footnote{7, {text_paragraph("end")}});
    const Pandoc doc = read_docx(std::move(package), read_options("/nonexistent-veltro", ""));
    const auto& first = std::get<Note>(std::get<Para>(doc.blocks.at(0).variant()).content.at(0).variant());
    // The limit must not cost the ordinary case: the first note is still expanded with all of its
    // 200 references. Deeper levels are not looked at; that the test ends at all shows that they
    // are bounded.
    ASSERT_EQ(first.content.size(), 1u);
    EXPECT_EQ(std::get<Para>(first.content[0].variant()).content.size(), 200u);
}

// ---- Pictures ---------------------------------------------------------------------------------

class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files. What an earlier run may have left under the same name is removed first,
        // since some tests depend on files being absent.
        dir_ = fs::temp_directory_path() / ("veltro-reader-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The owner's rights are given back first because emptying a directory needs them. An
        // error in doing so goes into `ec` and is not thrown.
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_);
    }

    // Bytes, name and extension are given separately because the reader uses each for something
    // else: the bytes for the digest, the extension for the end of the file name, and the name as
    // a possible path to a file already there.
    static docx::Paragraph picture(std::string bytes, std::string name, std::string extension = "png",
                                   std::optional<std::string> title = {}, std::optional<std::string> descr = {}) {
        docx::Drawing drawing =
            docx::set_drawing_picture(docx::Drawing{}, docx::new_picture(std::move(bytes), std::move(extension), std::move(name), 1, 1));
        drawing.title = std::move(title);
        drawing.description = std::move(descr);
        docx::Run run;
        run.children.emplace_back(std::move(drawing));
        return paragraph({run});
    }
    // Such a picture has no bytes in the package, only a target, so there is nothing to write and
    // no digest.
    static docx::Paragraph linked(std::string target) {
        docx::Drawing drawing = docx::set_drawing_picture(docx::Drawing{}, docx::Picture(docx::PictureReference{std::move(target), "n"}));
        docx::Run run;
        run.children.emplace_back(std::move(drawing));
        return paragraph({run});
    }

    fs::path dir_;
};

TEST_F(Pictures, WrittenOnceUnderTheirDigest) {
    const std::string png = "\x89PNG\r\n\x1a\nrest";
    const std::string ref = "media/" + md5::hex_digest(png) + ".png";
    // Makes a new package for each call, as the same content is listed, read and listed again. The
    // picture in the note has its extension in capitals and must still lead to the same file.
    const auto body = [&] {
        docx::DocxPackage package = package_with({picture(png, "Picture 1", "png", "T", "one\n\ntwo\nthree"),
                                                  picture(png, "Picture 2")});
        package.footnotes.push_back(docx::Footnote{1, {picture(png, "Picture 3", "PNG")}});
        package.document.children.emplace_back(note_ref_paragraph(1));
        return package;
    };
    // Listing comes before reading for a reason: it names the images that would still have to be
    // written, one entry per use, and writes nothing itself. After the read the same call gives an
    // empty list.
    EXPECT_EQ(list_docx_images(body(), read_options(dir_, "media")), (std::vector<std::string>{ref, ref, ref}));
    EXPECT_FALSE(fs::exists(dir_ / "media"));
    const std::string json = blocks_json(read_docx(body(), read_options(dir_, "media")).blocks);
    // The description becomes the alternative text with its line breaks turned into single spaces,
    // and the title goes beside the reference.
    EXPECT_NE(json.find(R"({"t":"Image","c":[["",[],[]],[{"t":"Str","c":"one two three"}],[")" + ref + R"(","T"]]})"),
              std::string::npos)
        << json;
    std::ifstream in(dir_ / ref, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), png);
    // Three uses of the same bytes leave a single file, because its name comes from the digest.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "media"), fs::directory_iterator()), 1);
    EXPECT_TRUE(list_docx_images(body(), read_options(dir_, "media")).empty());
}

TEST_F(Pictures, NamesServeOnlyInsideTheMediaFolder) {
    const std::string png = "\x89PNG\r\n\x1a\nx";
    const std::string digest_ref = "media/" + md5::hex_digest(png) + ".png";
    fs::create_directories(dir_ / "media" / "sub");
    fs::create_directories(dir_ / "other");
    // The files hold a single letter and not the picture's bytes. When a name is accepted, this
    // shows that the existing file is referred to by its path alone, without comparing what is in
    // it.
    for (const char* f : {"media/own.png", "media/sub/deep.png", "other/o.png", "top.png"}) std::ofstream(dir_ / f) << "x";
    struct Case {
        std::string name;
        std::string media;
        std::string reference;
    };
    // A name is used as it stands when it is a relative path to a file within the media folder. A
    // missing file, a directory, an absolute path and a path that leads out by ".." all fall back
    // to the digest. With an empty media name the base directory itself is the folder, so
    // "top.png" is accepted there.
    const std::vector<Case> cases = {
        {"media/own.png", "media", "media/own.png"},
        {"media/sub/deep.png", "media", "media/sub/deep.png"},
        {"media/missing.png", "media", digest_ref},
        {"media/../top.png", "media", digest_ref},
        {"other/o.png", "media", digest_ref},
        {(dir_ / "media/own.png").string(), "media", digest_ref},
        {"media", "media", digest_ref},
        {"top.png", "", "top.png"},
        {"./media/own.png", "media/", "./media/own.png"},
        {"media/own.png", "./media", "media/own.png"},
        {"media/sub", "media", digest_ref},
    };
    for (const auto& c : cases) {
        const std::string& expected = c.reference;
        const std::string json = blocks_json(read_docx(package_with({picture(png, c.name)}), read_options(dir_, c.media, false)).blocks);
        EXPECT_NE(json.find("[\"" + expected + "\",\"\"]"), std::string::npos) << c.name << " " << json;
        // Removes what the fallback wrote, so that each case finds the folder as it was set up;
        // where nothing was written this does nothing.
        fs::remove_all(dir_ / "media" / (md5::hex_digest(png) + ".png"));
    }
}

TEST_F(Pictures, ExtensionsFromPackageOrBytes) {
    const std::string gif = "GIF89a....";
    struct Case {
        std::string extension;
        std::string written;
    };
    // The extension in the package wins when it can be used, in lower case, even if the bytes say
    // otherwise: "JPG" gives jpg for GIF bytes. One with a slash, an empty one and one that is too
    // long are dropped, and the bytes decide.
    const std::vector<Case> cases = {{"JPG", "jpg"}, {"gif", "gif"}, {"a/b", "gif"}, {"", "gif"}, {"toolongextension", "gif"}};
    for (const auto& c : cases) {
        const auto paths = list_docx_images(package_with({picture(gif, "n", c.extension)}), read_options(dir_, "m"));
        EXPECT_EQ(paths, (std::vector<std::string>{"m/" + md5::hex_digest(gif) + "." + c.written})) << c.extension;
    }
}

TEST_F(Pictures, LinkedPictures) {
    struct Case {
        std::string target;
        std::string json;
    };
    // Only the web addresses are kept as the image's source. For the other targets the picture is
    // left out, so a path to a local file does not get into the output, and the paragraph stays
    // empty.
    const std::vector<Case> cases = {
        {"https://e.org/a.png", R"([{"t":"Para","c":[{"t":"Image","c":[["",[],[]],[],["https://e.org/a.png",""]]}]}])"},
        {"http://e.org/a.png", R"([{"t":"Para","c":[{"t":"Image","c":[["",[],[]],[],["http://e.org/a.png",""]]}]}])"},
        {"ftp://e.org/a.png", R"([{"t":"Para","c":[]}])"},
        {"file:///etc/passwd", R"([{"t":"Para","c":[]}])"},
        {"rId7", R"([{"t":"Para","c":[]}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_json({linked(c.target)}, dir_), c.json);
}

TEST_F(Pictures, UnwritableMediaFolderFails) {
    // A file where the media folder should be.
    std::ofstream(dir_ / "media") << "x";
    // Writing must fail with an Error rather than give a document that refers to an image which
    // was never written.
    try {
        read_docx(package_with({picture("\x89PNG\r\n\x1a\n", "n")}), read_options(dir_, "media"));
        FAIL() << "no failure";
    } catch (const Error& e) {
        // Two parts of the message are checked and not all of it, since the text between them may
        // depend on the system.
        EXPECT_NE(std::string(e.what()).find("Failed to write image"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("kind: "), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace veltro::convert
