/*
 * Checks that the compiled form gives back the same model as the XML, for the built-in styles and
 * locales and for a style made to fill rarer fields, and that bytes which are not one whole record
 * are refused.
 */
#include "citer/csl/style_codec.h"

#include <gtest/gtest.h>

#include "citer/csl/archive.h"
#include "citer/csl/archive_data.h"

namespace veltro::citer::csl {
namespace {

TEST(CslStyleCodec, BuiltInStylesAndLocalesReadAsTheirXml) {
    for (const auto name : builtin_style_names()) {
        SCOPED_TRACE(name);
        const Style from_xml = parse_style(*builtin_style_xml(name));
        EXPECT_TRUE(builtin_style(name) == from_xml);
        // The round trip is tested apart from the archive, so a failure shows whether the codec or
        // the archived data differs.
        EXPECT_TRUE(decode_style(encode_style(from_xml)) == from_xml);
    }
    const LocaleSource builtin = builtin_locales();
    for (std::size_t i = 0; i < archive_data::kLocalesCount; ++i) {
        const auto& file = archive_data::kLocales[i];
        SCOPED_TRACE(file.name);
        EXPECT_TRUE(builtin(file.name) == parse_locale(file.bytes));
    }
}

TEST(CslStyleCodec, KeepsValuesTheBuiltInStylesLeaveUnset) {
    // The -3 takes the negative branch of the zigzag, and 2147483647 is the upper limit the Reader
    // accepts for an int.
    Style s = parse_style(
        R"(<style xmlns="http://purl.org/net/xbiblio/csl" class="note" version="1.0" et-al-min="-3" )"
        R"(initialize-with-hyphen="false"><info/><macro name="m"><names variable="author editor">)"
        R"(<name and="symbol" initialize="false" initialize-with=". "><name-part name="family" )"
        R"(text-case="uppercase"/></name><et-al term="and others" font-style="italic"/><label form="short"/>)"
        R"(<substitute><text term="anonymous" plural="true"/></substitute></names></macro>)"
        R"(<locale xml:lang="de"><terms><term name="ordinal-11" gender-form="feminine" match="whole-number">)"
        R"(<single>x</single><multiple>y</multiple></term></terms></locale>)"
        R"(<citation near-note-distance="2147483647"><sort><key macro="m" names-min="1"/></sort>)"
        R"(<layout><choose><if type="book thesis" match="none"><date variable="issued" form="numeric">)"
        R"(<date-part name="day" range-delimiter="/"/></date></if><else><number variable="page" )"
        R"(form="roman"/></else></choose><text macro="m"/></layout></citation></style>)");
    s.bibliography = Bibliography{};
    // The smallest int, at the Reader's lower limit; it is written as a subtraction because
    // 2147483648 does not fit an int literal.
    s.bibliography->line_spacing = -2147483647 - 1;
    EXPECT_TRUE(decode_style(encode_style(s)) == s);
}

TEST(CslStyleCodec, RefusesDamagedBytes) {
    const std::string bytes = encode_style(builtin_style("apa"));
    // In turn: a record cut short, a record with one byte too many, and a first byte that is no
    // valid flag.
    for (const std::string& damaged : {bytes.substr(0, bytes.size() / 2), bytes + '\0', std::string("\xff")}) {
        EXPECT_THROW(decode_style(damaged), StyleError);
    }
    EXPECT_THROW(decode_locale(bytes), StyleError);
}

}  // namespace
}  // namespace veltro::citer::csl
