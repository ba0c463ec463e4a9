/*
 * Checks parse_locator against a table of suffix texts, comparing the label, the value and the
 * remaining text of each result. The input is printed on a failure, so the row at fault can be
 * found.
 */
#include "citer/locator.h"

#include <gtest/gtest.h>

namespace veltro::citer {
namespace {

TEST(ParseLocator, LabelsValuesAndTheRest) {
    struct Case {
        const char* suffix;
        const char* label;
        const char* locator;
        const char* rest;
    };
    // Only the first locator is taken: "vol. 2, p. 5" gives volume 2 and leaves ", p. 5", comma
    // included, as suffix. The word "did" consists of Roman numeral letters, yet must give no
    // locator.
    const Case cases[] = {
        {", p. 33", "page", "33", ""},
        {", pp. 33-35, 38, emphasis added", "page", "33-35, 38", ", emphasis added"},
        {"p. 4", "page", "4", ""},
        {", 12", "page", "12", ""},
        {", 12\u201314 and 20", "page", "12\u201314 and 20", ""},
        {", chap. iv", "chapter", "iv", ""},
        {", sec. 3.1.2", "section", "3.1.2", ""},
        {", Chapter 3 & 5", "chapter", "3 & 5", ""},
        {", \u00A7 3.", "section", "3", "."},
        {", \u00A73", "section", "3", ""},
        {", s.v. {foo bar}", "sub-verbo", "foo bar", ""},
        {", vol. 2, p. 5", "volume", "2", ", p. 5"},
        {", p.33", "page", "33", ""},
        {", and elsewhere", "", "", ", and elsewhere"},
        {" book review", "", "", "book review"},
        {", page one", "", "", ", page one"},
        {", did", "", "", ", did"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const CiteLocator l = parse_locator(c.suffix);
        EXPECT_EQ(l.label, c.label) << c.suffix;
        EXPECT_EQ(l.locator, c.locator) << c.suffix;
        EXPECT_EQ(l.suffix, c.rest) << c.suffix;
    }
}

}  // namespace
}  // namespace veltro::citer
