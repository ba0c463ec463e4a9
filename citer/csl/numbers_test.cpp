/*
 * Pins down how number text is classified, how page ranges are shortened or expanded, and how
 * roman numerals are written. The tests share no state, and the two table-driven ones run every
 * row even after a mismatch.
 */
#include "citer/csl/numbers.h"

#include <gtest/gtest.h>

namespace veltro::citer::csl {
namespace {

TEST(CslNumbers, IsNumeric) {
    struct Case {
        const char* text;
        bool numeric;
    };
    // An en dash joins numbers as a hyphen does, but a space alone does not; empty text and a lone
    // hyphen are not numeric.
    const Case cases[] = {
        {"5", true},          {"5th", true},      {"L2d", true},     {"2-4", true},  {"2, 3", true},
        {"2 & 4", true},      {"2 – 4", true},    {"second", false}, {"2nd edition", false},
        {"WHO/EHP/21.3", false}, {"2 4", false},  {"", false},       {"-", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_numeric(c.text), c.numeric) << c.text;
}

TEST(CslNumbers, Plurals) {
    EXPECT_TRUE(is_plural_value("1-3"));
    // Roman numerals count as numbers here, while the hyphenated words below do not.
    EXPECT_TRUE(is_plural_value("i-ix"));
    EXPECT_TRUE(is_plural_value("2 & 4"));
    EXPECT_TRUE(is_plural_value("S213-S235"));
    EXPECT_FALSE(is_plural_value("3\\-B"));
    EXPECT_FALSE(is_plural_value("Michaelson-Morely"));
    EXPECT_FALSE(is_plural_value("42"));
}

TEST(CslNumbers, PageRangeFormats) {
    struct Case {
        const char* text;
        PageRangeFormat format;
        const char* expected;
    };
    // From 321-328, Minimal drops the shared "32" and leaves 8, MinimalTwo keeps 28; Expanded goes
    // the other way, filling 28 up to 328. "N110 - 5" keeps its hyphen, since only one side has
    // the prefix.
    const Case cases[] = {
        {"321-28", PageRangeFormat::Expanded, "321–328"},
        {"321-328", PageRangeFormat::Minimal, "321–8"},
        {"321-328", PageRangeFormat::MinimalTwo, "321–28"},
        {"1496-1504", PageRangeFormat::Chicago15, "1496–1504"},
        {"1496-1504", PageRangeFormat::Chicago16, "1496–504"},
        {"107-108", PageRangeFormat::Chicago16, "107–8"},
        {"71-72", PageRangeFormat::Chicago16, "71–72"},
        {"N110-N115", PageRangeFormat::Expanded, "N110–N115"},
        {"n11564 - n11568", PageRangeFormat::Minimal, "n11564–8"},
        {"N110 - 5", PageRangeFormat::Expanded, "N110-5"},
        {"1-3, 7-9", PageRangeFormat::None, "1–3, 7–9"},
        {"3\\-B", PageRangeFormat::None, "3-B"},
        {"Michaelson-Morely", PageRangeFormat::None, "Michaelson-Morely"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_ranges(c.text, c.format, "\u2013"), c.expected) << c.text;
}

TEST(CslNumbers, Roman) {
    EXPECT_EQ(roman_lower(4), "iv");
    EXPECT_EQ(roman_lower(1994), "mcmxciv");
    // Zero and 5000 come back as decimal digits, not numerals.
    EXPECT_EQ(roman_lower(0), "0");
    EXPECT_EQ(roman_lower(5000), "5000");
}

}  // namespace
}  // namespace veltro::citer::csl
