// The default template as it reaches a written package.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/template/template.h"
#include "convert/writer/writer.h"
#include "docx/package_writer.h"
#include "docx/reader/reader.h"

namespace veltro::convert {
namespace {

// Sends an empty document through the writer, zips the resulting parts and parses the bytes again,
// then compares that package with the parsed default template, so a loss in either writing or
// reading shows up here.
TEST(WrittenTemplate, KeepsItsStylesAndThemeAndAddsTheWriterStyles) {
    docx::DocxPackage written =
        write_docx(SourceDocument{Pandoc{}, std::filesystem::temp_directory_path()}, {});
    const docx::DocxParts parts = docx::build_docx_parts(written);
    const docx::DocxPackage read = docx::parse_docx_package(docx::zip_docx_parts(parts));
    const docx::DocxPackage stored = docx::parse_docx_package(default_template());

    // An assertion rather than an expectation: the loops below index up to 44, so a shorter list
    // must end the test first.
    ASSERT_EQ(read.styles.styles.size(), 45u);
    for (std::size_t i = 0; i < 41; ++i) EXPECT_EQ(read.styles.styles[i].style_id, stored.styles.styles[i].style_id);
    std::vector<std::string> added;
    // Indexes 41 to 44 follow the template's styles, and comparing vectors checks their order too.
    for (std::size_t i = 41; i < 45; ++i) added.push_back(read.styles.styles[i].style_id);
    EXPECT_EQ(added, (std::vector<std::string>{"ListParagraph", "RawHTML", "RawHTMLChar", "MissingCitation"}));
    EXPECT_EQ(read.styles.doc_defaults.run_property, stored.styles.doc_defaults.run_property);
    EXPECT_EQ(read.styles.doc_defaults.paragraph_property.spacing->after, 200);
    EXPECT_EQ(read.theme, stored.theme);
    EXPECT_EQ(read.document.section_property, stored.document.section_property);
}

}  // namespace
}  // namespace veltro::convert
