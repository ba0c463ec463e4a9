/*
 * Checks the style parser from two sides: input that parse_style has to refuse with a recognisable
 * message, and one full style whose attributes have to arrive in the matching fields of Style. The
 * refusals run through a helper that turns the exception into text, so a single loop can compare
 * them all. A last test separates dependent from independent styles using the built-in XML.
 */
#include "citer/csl/style.h"

#include <gtest/gtest.h>

#include "citer/csl/archive.h"

namespace veltro::citer::csl {
namespace {

// Returns the StyleError message, or "(parsed)" when nothing was thrown. That text contains none
// of the expected messages, so a style accepted by mistake fails the search below.
std::string style_error(const std::string& xml) {
    try {
        parse_style(xml);
    } catch (const StyleError& e) {
        return e.what();
    }
    return "(parsed)";
}

// The style element is left open here: a case has to append its own content and the closing tag.
const char* kHead = R"(<style xmlns="http://purl.org/net/xbiblio/csl" class="in-text" version="1.0"><info><id/><title/></info>)";

TEST(CslStyle, RefusesWhatItCannotUse) {
    struct Case {
        std::string xml;
        std::string message;
    };
    // The DOCTYPE case is well-formed XML, yet must fail with the same message as the truncated
    // tag. The dependent style has no citation either, but must be reported as dependent.
    const Case cases[] = {
        {"<style", "not readable XML"},
        {R"(<!DOCTYPE style [<!ENTITY x "y">]><style/>)", "not readable XML"},
        {R"(<locale xmlns="http://purl.org/net/xbiblio/csl"/>)", "not a CSL style"},
        {std::string(kHead) + "</style>", "has no citation element"},
        {std::string(kHead) + "<citation/></style>", "the citation has no layout"},
        {std::string(kHead) + R"(<citation><layout><text macro="nope"/></layout></citation></style>)",
         "unknown macro \"nope\""},
        {std::string(kHead) + R"(<macro name="a"><text macro="b"/></macro><macro name="b"><text macro="a"/></macro>)"
                              R"(<citation><layout><text macro="a"/></layout></citation></style>)",
         "calls itself"},
        {R"(<style xmlns="http://purl.org/net/xbiblio/csl" version="1.0"><info><link href="http://www.zotero.org/styles/apa" rel="independent-parent"/></info></style>)",
         "dependent style"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_NE(style_error(c.xml).find(c.message), std::string::npos) << style_error(c.xml);
    }
}

TEST(CslStyle, ReadsOptionsAndInheritableNameAttributes) {
    const Style s = parse_style(
        R"(<style xmlns="http://purl.org/net/xbiblio/csl" class="note" version="1.0" default-locale="de-DE" )"
        R"(page-range-format="minimal" name-delimiter="; "><info><id/><title/></info>)"
        R"(<citation et-al-min="3" disambiguate-add-year-suffix="true" collapse="year-suffix">)"
        R"(<sort><key variable="issued" sort="descending"/></sort>)"
        R"(<layout delimiter="; "><text variable="year-suffix"/></layout></citation>)"
        R"(<bibliography hanging-indent="true" second-field-align="flush" )"
        R"(subsequent-author-substitute="---"><layout><text variable="title"/></layout>)"
        R"(</bibliography></style>)");
    EXPECT_TRUE(s.note_class);
    EXPECT_EQ(s.default_locale, "de-DE");
    EXPECT_EQ(s.page_range_format, PageRangeFormat::Minimal);
    EXPECT_EQ(s.name_options.delimiter, "; ");
    EXPECT_EQ(s.citation.name_options.et_al_min, 3);
    EXPECT_TRUE(s.citation.add_year_suffix);
    EXPECT_EQ(s.citation.collapse, Collapse::YearSuffix);
    ASSERT_EQ(s.citation.sort.size(), 1u);
    EXPECT_TRUE(s.citation.sort[0].descending);
    // No attribute sets this; the citation layout holds a text element for the year-suffix
    // variable.
    EXPECT_TRUE(s.citation_renders_year_suffix);
    ASSERT_TRUE(s.bibliography.has_value());
    EXPECT_TRUE(s.bibliography->hanging_indent);
    EXPECT_EQ(s.bibliography->second_field_align, SecondFieldAlign::Flush);
    EXPECT_EQ(s.bibliography->subsequent_author_substitute, "---");
}

TEST(CslStyle, TellsDependentStylesApart) {
    EXPECT_TRUE(is_dependent_style(*builtin_style_xml("harvard1")));
    EXPECT_FALSE(is_dependent_style(*builtin_style_xml("apa")));
}

}  // namespace
}  // namespace veltro::citer::csl
