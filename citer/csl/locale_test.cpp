/*
 * Builds Terms from small inline styles over the built-in locale files and checks which layer
 * wins, how ordinals choose a suffix and how languages map to dialects. Many expected texts come
 * from those files, so changing their terms can break these tests.
 */
#include "citer/csl/locale.h"

#include <gtest/gtest.h>

#include "citer/csl/archive.h"

namespace veltro::citer::csl {
namespace {

// The tests give the language to build() directly, so default_locale stays empty in them.
Style style_with(const std::string& locales, const std::string& default_locale = "") {
    return parse_style(R"(<style xmlns="http://purl.org/net/xbiblio/csl" version="1.0" )" +
                       (default_locale.empty() ? std::string() : "default-locale=\"" + default_locale + "\"") +
                       "><info/>" + locales + R"(<citation><layout><text value="x"/></layout></citation></style>)");
}

TEST(CslLocale, StyleTermsOverLocaleFilesOverEnUs) {
    const Style s = style_with(R"(<locale><terms><term name="and">und</term></terms></locale>)"
                               R"(<locale xml:lang="en-GB"><terms><term name="editor" form="short">
                                  <single>edd.</single><multiple>edds.</multiple></term></terms></locale>)");
    const Terms t = Terms::build(s, "en-GB", builtin_locales());
    // The style's element without a language applies to both en-GB and en-US.
    EXPECT_EQ(t.text("and"), "und");
    EXPECT_EQ(t.text("editor", TermForm::Short, true), "edds.");
    EXPECT_EQ(t.text("editor", TermForm::VerbShort), "ed. by");  // verb-short from the en-GB file
    EXPECT_EQ(t.text("page", TermForm::Symbol, true), "pp.");  // symbol falls back to short
    EXPECT_EQ(t.text("no such term"), "");
    EXPECT_FALSE(t.punctuation_in_quote());  // en-GB
    const Terms us = Terms::build(s, "en-US", builtin_locales());
    EXPECT_TRUE(us.punctuation_in_quote());
    // The style's en-GB element matches neither "en" nor "en-US", so the plural is the locale
    // file's "eds." and not "edds.".
    EXPECT_EQ(us.text("editor", TermForm::Short, true), "eds.");
    // A language the archive lacks falls back to en-US.
    EXPECT_EQ(Terms::build(s, "de-DE", builtin_locales()).text("page"), "page");
}

TEST(CslLocale, Ordinals) {
    const Terms t = Terms::build(style_with(""), "en-US", builtin_locales());
    struct Case {
        long n;
        const char* text;
    };
    // 11, 12, 13 and 111 would fail if only the last digit counted; 21 and 102 show that it does
    // count elsewhere.
    for (const Case c : {Case{1, "1st"}, Case{2, "2nd"}, Case{3, "3rd"}, Case{4, "4th"}, Case{11, "11th"},
                         Case{12, "12th"}, Case{13, "13th"}, Case{21, "21st"}, Case{102, "102nd"}, Case{111, "111th"}})
        EXPECT_EQ(t.ordinal(c.n, Gender::Neuter), c.text);
    EXPECT_EQ(t.long_ordinal(2, Gender::Neuter), "second");
    EXPECT_EQ(t.long_ordinal(12, Gender::Neuter), "12th");
    // A style's ordinal terms replace the whole set.
    const Terms fr = Terms::build(style_with(R"(<locale><terms><term name="ordinal">e</term>
        <term name="ordinal-01" gender-form="feminine" match="whole-number">re</term>
        <term name="ordinal-01" gender-form="masculine" match="whole-number">er</term></terms></locale>)"),
                                  "en-US", builtin_locales());
    EXPECT_EQ(fr.ordinal(1, Gender::Feminine), "1re");
    EXPECT_EQ(fr.ordinal(1, Gender::Masculine), "1er");
    // "ordinal-01" is whole-number here, so 21 does not match it and takes the general "e".
    EXPECT_EQ(fr.ordinal(21, Gender::Masculine), "21e");
    // An "ordinal-02" left over from en-US would make this "2nd".
    EXPECT_EQ(fr.ordinal(2, Gender::Neuter), "2e");
}

TEST(CslLocale, PrimaryDialects) {
    EXPECT_EQ(primary_dialect("de"), "de-DE");
    EXPECT_EQ(primary_dialect("pt"), "pt-PT");
    // An unknown language comes back unchanged.
    EXPECT_EQ(primary_dialect("xx"), "xx");
}

}  // namespace
}  // namespace veltro::citer::csl
