/*
 * Checks the built-in DOCX template from three sides: what parsing its stored bytes gives, whether
 * the ready-built package and the packing tool agree with those bytes, and how a style list is
 * completed and then looked up by name. The tests share one parsed package, which is const, so a
 * test that changes anything works on a copy. Completion has to run before lookup, because a style
 * name that is absent resolves to "Normal" instead of failing. Order in the style list matters as
 * well: added styles are expected behind the template's own and are checked by index.
 */
#include "convert/template/template.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "docx/reader/reader.h"

namespace veltro::convert {
namespace {

using docx::Style;
using docx::StyleType;

const docx::DocxPackage& template_package() {
    // Parsed on the first call and kept until the program ends, so references into it stay valid
    // across tests. A parse failure throws out of the first test that asks for it, and the next
    // call tries again.
    static const docx::DocxPackage package = docx::parse_docx_package(default_template());
    return package;
}

std::vector<std::string> ids(const std::vector<Style>& styles) {
    std::vector<std::string> out;
    for (const Style& s : styles) out.push_back(s.style_id);
    return out;
}

// The returned reference points into `styles`, so the vector must outlive it and must not grow
// meanwhile. With duplicate ids the first one is returned. A missing id throws, so the test fails
// with the id in the message.
const Style& find(const std::vector<Style>& styles, const std::string& id) {
    for (const Style& s : styles) {
        if (s.style_id == id) return s;
    }
    throw std::runtime_error("no style " + id);
}

Style named(std::string id, std::string name, StyleType type = StyleType::Paragraph) {
    Style style = docx::new_style(std::move(id), type);
    style.name = std::move(name);
    return style;
}

TEST(DefaultTemplate, ReadsBackWithItsStyles) {
    const std::vector<std::string> expected = {
        "Normal", "BodyText", "FirstParagraph", "Compact", "Title", "Subtitle", "Author", "Date", "Abstract",
        "Bibliography", "Heading1", "Heading2", "Heading3", "Heading4", "Heading5", "Heading6", "Heading7",
        "Heading8", "Heading9", "BlockText", "Quote", "FootnoteText", "DefaultParagraphFont", "Table",
        "DefinitionTerm", "Definition", "Caption", "TableCaption", "ImageCaption", "Figure", "CaptionedFigure",
        "BodyTextChar", "VerbatimChar", "FootnoteReference", "Hyperlink", "TOCHeading", "SourceCode", "InlineMath",
        "DisplayMath", "Metadata", "SourceCodeLanguage"};
    const docx::DocxPackage& package = template_package();
    // Compares order as well as content. The 41 ids here are the offset that the
    // AddsTheMissingOnesToTheDefaultTemplate test uses to find the added styles.
    EXPECT_EQ(ids(package.styles.styles), expected);

    struct Row {
        const char* id;
        StyleType type;
        const char* name;
        // nullopt stands for a style without a parent, which is not the same as a parent with an
        // empty id.
        std::optional<std::string> based_on;
        const char* next;
    };
    const Row rows[] = {
        {"Normal", StyleType::Paragraph, "Normal", std::nullopt, "Normal"},
        {"FirstParagraph", StyleType::Paragraph, "First Paragraph", "BodyText", "BodyText"},
        {"Author", StyleType::Paragraph, "Author", std::nullopt, "BodyText"},
        {"Heading3", StyleType::Paragraph, "Heading 3", "Normal", "BodyText"},
        {"Table", StyleType::Table, "Table", "TableNormal", "Normal"},
        {"DefaultParagraphFont", StyleType::Character, "Default Paragraph Font", std::nullopt, "Normal"},
        {"VerbatimChar", StyleType::Character, "Verbatim Char", "BodyTextChar", "Normal"},
        {"SourceCodeLanguage", StyleType::Paragraph, "Source Code Language", "BodyText", "SourceCode"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const Style& style = find(package.styles.styles, row.id);
        EXPECT_EQ(style.style_type, row.type);
        EXPECT_EQ(style.name, row.name);
        EXPECT_EQ(style.based_on, row.based_on);
        EXPECT_EQ(style.next, row.next);
    }

    const Style& title = find(package.styles.styles, "Title");
    // DOCX counts font sizes in half-points: 36 is 18 pt here, and the default of 24 checked below
    // is 12 pt.
    EXPECT_EQ(title.run_property.size, 36u);
    EXPECT_EQ(title.run_property.bold, true);
    EXPECT_EQ(title.run_property.color, "345A8A");
    EXPECT_EQ(title.paragraph_property.justification, "center");
    // Spacing and indents are in twips, twentieths of a point: 200 is 10 pt and 480 is a third of
    // an inch.
    EXPECT_EQ(find(package.styles.styles, "Heading2").paragraph_property.spacing->before, 200);
    EXPECT_EQ(find(package.styles.styles, "Quote").paragraph_property.indent->start, 480);
    EXPECT_EQ(find(package.styles.styles, "SourceCode").paragraph_property.shading->fill, "D9D9D9");
    EXPECT_EQ(find(package.styles.styles, "VerbatimChar").run_property.fonts->ascii, "Consolas");
    EXPECT_EQ(find(package.styles.styles, "FootnoteReference").run_property.vert_align, "superscript");

    EXPECT_EQ(package.styles.doc_defaults.run_property.size, 24u);
    EXPECT_EQ(package.styles.doc_defaults.paragraph_property.spacing->after, 200);
}

TEST(DefaultTemplate, HoldsThemeNumberingAndSampleNote) {
    const docx::DocxPackage& package = template_package();
    ASSERT_TRUE(package.theme.has_value());
    // The theme is searched as text, not as a parsed tree, so these fragments must match its XML
    // exactly, quotes included.
    for (const char* part : {"name=\"Office Theme\"", "<a:latin typeface=\"Calibri\"/>", "<a:latin typeface=\"Cambria\"/>",
                             "4F81BD", "C0504D", "0000FF"}) {
        EXPECT_NE(package.theme->find(part), std::string::npos) << part;
    }
    ASSERT_EQ(package.numberings.abstract_numberings.size(), 1u);
    const docx::AbstractNumbering& bullets = package.numberings.abstract_numberings[0];
    EXPECT_EQ(bullets.id, 990u);
    ASSERT_EQ(bullets.levels.size(), 9u);
    EXPECT_EQ(bullets.levels[8].text, " ");
    // Levels count from 0, so the ninth starts at 480 + 8 * 720 = 6240 twips.
    EXPECT_EQ(bullets.levels[8].paragraph_property.indent->start, 480 + 8 * 720);
    ASSERT_EQ(package.numberings.numberings.size(), 1u);
    EXPECT_EQ(package.numberings.numberings[0].id, 1000u);
    // A numbering instance refers to its abstract numbering by id, so this must equal the 990
    // checked above.
    EXPECT_EQ(package.numberings.numberings[0].abstract_num_id, 990u);
    ASSERT_EQ(package.footnotes.size(), 1u);
    EXPECT_EQ(package.footnotes[0].id, 31u);
    EXPECT_TRUE(package.endnotes.empty());
    EXPECT_EQ(package.document.section_property, docx::SectionProperty{});
}

// A write replaces the body, the numbering and the footnotes; everything
// else of the ready-built package must be what a full read of the stored
// template gives.
TEST(DefaultTemplate, BuiltPackageMatchesTheFullReadInWhatAWriteKeeps) {
    docx::DocxPackage full = template_package();
    full.document.children.clear();
    full.document.has_numbering = false;
    full.numberings = {};
    full.footnotes.clear();
    // Whole packages are compared, so the ready-built one must also hold the parts blanked above
    // as empty.
    EXPECT_TRUE(default_template_package() == full);
}

TEST(DefaultTemplate, PackingIsReproducible) {
    const std::filesystem::path tool = std::filesystem::path(VELTRO_BINARY_DIR) / "convert/template/veltro_pack_template";
    // The packing tool is a separate build product. A build without it skips this test instead of
    // failing it.
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "no packing tool at " << tool;
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "veltro_template_repack.cpp";
    // The single quotes keep the source and output paths whole in the shell when they contain
    // spaces. VELTRO_SOURCE_DIR has to be a string literal, since it is joined to its neighbours
    // at compile time.
    const std::string command = tool.string() + " '" VELTRO_SOURCE_DIR "/convert/template/default' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Binary mode keeps the bytes unchanged, which the exact comparison at the end relies on.
    std::ifstream fresh(out, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(fresh), std::istreambuf_iterator<char>()};
    // The text is in memory by now, so removing the file before the checks leaves nothing behind
    // when one of them fails.
    std::filesystem::remove(out);
    // Ties the fresh output to the template linked into this test: the size written in the
    // generated source must equal the size of the bytes in use.
    EXPECT_NE(text.find("kDefaultTemplateSize = " + std::to_string(default_template().size()) + ";"), std::string::npos);
    std::ifstream built(std::filesystem::path(VELTRO_BINARY_DIR) / "convert/template/default_template_data.cpp",
                        std::ios::binary);
    const std::string built_text{std::istreambuf_iterator<char>(built), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, built_text);
}

TEST(EnsureWriterStyles, AddsTheMissingOnesToTheDefaultTemplate) {
    std::vector<Style> styles = template_package().styles.styles;
    ensure_writer_styles(styles);
    ASSERT_EQ(styles.size(), 45u);
    const std::vector<std::string> all = ids(styles);
    // Skips the template's own 41 styles, which leaves 45 - 41 = 4 added ones at indexes 41 to 44.
    // The checks below use those indexes directly.
    const std::vector<std::string> added(all.begin() + 41, all.end());
    EXPECT_EQ(added, (std::vector<std::string>{"ListParagraph", "RawHTML", "RawHTMLChar", "MissingCitation"}));

    const Style& raw = styles[42];
    EXPECT_EQ(raw.name, "Raw HTML");
    EXPECT_EQ(raw.style_type, StyleType::Paragraph);
    EXPECT_EQ(raw.run_property.fonts->ascii, "Consolas");
    EXPECT_EQ(raw.run_property.fonts->hi_ansi, "Consolas");
    EXPECT_FALSE(raw.run_property.fonts->east_asia.has_value());
    EXPECT_EQ(raw.run_property.color, "00A000");
    EXPECT_EQ(raw.next, "Normal");
    EXPECT_FALSE(raw.based_on.has_value());
    EXPECT_EQ(styles[41].next, "ListParagraph");
    EXPECT_FALSE(styles[41].run_property.fonts.has_value());
    EXPECT_EQ(styles[43].style_type, StyleType::Character);
    EXPECT_EQ(styles[44].run_property.color, "FF0000");
    EXPECT_FALSE(styles[44].run_property.fonts.has_value());

    // A second pass must find each id present and add nothing, so callers may complete a list that
    // is already complete.
    std::vector<Style> again = styles;
    ensure_writer_styles(again);
    EXPECT_EQ(again, styles);
}

TEST(EnsureWriterStyles, ComparesWholeIdsExactly) {
    std::vector<Style> styles = {named("RawHTML", "Something Else", StyleType::Character), named("listparagraph", "x"),
                                 named("sourcecodelanguage", "y")};
    const Style kept = styles[0];
    ensure_writer_styles(styles);
    EXPECT_EQ(styles[0], kept);
    // "RawHTML" counts as present although its name and type differ, and it is left untouched. The
    // two lower-case ids do not count, so their properly cased forms are appended: 3 given styles
    // plus 4 added make 7. SourceCodeLanguage is added here because, unlike the default template,
    // this list lacks it.
    EXPECT_EQ(ids(styles), (std::vector<std::string>{"RawHTML", "listparagraph", "sourcecodelanguage",
                                                      "SourceCodeLanguage", "ListParagraph", "RawHTMLChar",
                                                      "MissingCitation"}));
}

TEST(ResolveTemplateStyles, DefaultTemplate) {
    std::vector<Style> styles = template_package().styles.styles;
    // Without this step the raw HTML character style would be missing from the list and resolve to
    // "Normal".
    ensure_writer_styles(styles);
    const TemplateStyles resolved = resolve_template_styles(styles);
    // The values are given by position, so they must follow the field order of TemplateStyles.
    // Headings stop at level 6 although the template has nine.
    const TemplateStyles expected{"Quote",      "SourceCode",  "SourceCodeLanguage", "Metadata",
                                  "ListParagraph", "VerbatimChar", "Hyperlink",      "FootnoteReference",
                                  "InlineMath", "DisplayMath", "RawHTML",            "RawHTMLChar",
                                  {"Heading1", "Heading2", "Heading3", "Heading4", "Heading5", "Heading6"}};
    EXPECT_EQ(resolved, expected);
}

TEST(ResolveTemplateStyles, LooksUpLowerCasedNamesOnly) {
    const TemplateStyles empty = resolve_template_styles({});
    EXPECT_EQ(empty.quote, "Normal");
    EXPECT_EQ(empty.raw_html_char, "Normal");
    for (const std::string& heading : empty.headings) EXPECT_EQ(heading, "Normal");

    const TemplateStyles resolved = resolve_template_styles({
        named("Q1", "Quote"),
        named("Q2", "quote"),             // the later one wins
        named("H", "HEADING 1"),          // any letter case
        named("Heading2", "Heading2"),    // no space: no match
        named("Verbatim", "VERBATİM CHAR"),  // full mapping: dotted capital I lowers to i + U+0307
        named("Code", "Source Code"),
    });
    // The result is the style's id, not its name. "Quote" and "quote" lower to the same key, so Q2
    // replaces Q1.
    EXPECT_EQ(resolved.quote, "Q2");
    EXPECT_EQ(resolved.headings[0], "H");
    // "Heading2" lowers to "heading2", which lacks the space of "heading 2", so the level falls
    // back to "Normal".
    EXPECT_EQ(resolved.headings[1], "Normal");
    EXPECT_EQ(resolved.verbatim_char, "Normal");
    EXPECT_EQ(resolved.source_code, "Code");
    EXPECT_EQ(resolved.hyperlink, "Normal");
}

}  // namespace
}  // namespace veltro::convert
