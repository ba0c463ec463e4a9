/*
 * Checks the CSL-JSON reader from JSON text to finished items and cites. The date cases all go
 * through read_item, so they cover the choice of the dates map as well as the parsing of each
 * form; the other tests cover names, plain fields, cites and the errors for wrong kinds.
 */
#include "citer/csl/csl_json.h"

#include <gtest/gtest.h>

namespace veltro::citer::csl {
namespace {

Item item(const char* json) { return read_item(json::parse(json)); }

TEST(CslJson, DatesInTheirForms) {
    // Zero in month or day means that the part is absent, and range tells whether an end date is
    // expected, not which one.
    struct Case {
        const char* issued;
        int year, month, day;
        bool range, circa;
        const char* literal;
    };
    // The cases include the limits: day 40 is dropped while its month stays, "-50" is a negative
    // year, and season 3 without a month becomes 15.
    const Case cases[] = {
        {R"({"date-parts": [[2004, 3, 21]]})", 2004, 3, 21, false, false, ""},
        {R"({"date-parts": [["2004", "3"]]})", 2004, 3, 0, false, false, ""},
        {R"({"date-parts": [[2004, 13]]})", 2004, 13, 0, false, false, ""},   // spring
        {R"({"date-parts": [[2004]], "season": 3})", 2004, 15, 0, false, false, ""},
        {R"({"date-parts": [[2004, 2], [2005, 6]], "circa": true})", 2004, 2, 0, true, true, ""},
        {R"({"raw": "1999-05/2001"})", 1999, 5, 0, true, false, ""},
        {R"({"literal": "Spring term"})", 0, 0, 0, false, false, "Spring term"},
        {R"("-50")", -50, 0, 0, false, false, ""},
        {R"({"date-parts": [[2004, 2, 40]]})", 2004, 2, 0, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.issued);
        const Item it = item((std::string(R"({"id": "x", "issued": )") + c.issued + "}").c_str());
        // at() throws if "issued" did not land among the dates, so a value filed as text fails the
        // test too.
        const DateValue& d = it.dates.at("issued");
        EXPECT_EQ(d.start.year, c.year);
        EXPECT_EQ(d.start.month, c.month);
        EXPECT_EQ(d.start.day, c.day);
        EXPECT_EQ(d.end.has_value(), c.range);
        EXPECT_EQ(d.circa, c.circa);
        EXPECT_EQ(d.literal, c.literal);
    }
}

TEST(CslJson, NamesAndOtherFields) {
    const Item it = item(R"({"id": 7, "type": "book", "volume": 12, "title": "T", "keywords": ["a", "b"],
        "author": [{"family": "van Gogh", "given": "Vincent"}, {"family": "Humboldt", "given": "Alexander von"},
                   {"family": "Doe", "given": "John,! Jr."}, {"literal": "ACME"},
                   {"family": "de la Fontaine", "given": "Jean", "parse-names": false}]})");
    EXPECT_EQ(it.id, "7");
    EXPECT_EQ(it.text.at("volume"), "12");
    // An array of strings is not a list of names, and it is not turned into text either.
    EXPECT_FALSE(it.text.count("keywords"));
    const auto& a = it.names.at("author");
    ASSERT_EQ(a.size(), 5u);
    // The particle is split off the front of the family name here, while "Alexander von" below
    // loses its particle from the end of the given name.
    EXPECT_EQ(a[0].non_dropping_particle, "van");
    EXPECT_EQ(a[0].family, "Gogh");
    EXPECT_EQ(a[1].dropping_particle, "von");
    EXPECT_EQ(a[1].given, "Alexander");
    EXPECT_EQ(a[2].suffix, "Jr.");
    // The ",!" in "John,! Jr." marks a suffix that keeps its comma.
    EXPECT_TRUE(a[2].comma_suffix);
    EXPECT_EQ(a[3].literal, "ACME");
    EXPECT_EQ(a[4].family, "de la Fontaine");
}

TEST(CslJson, CitesAndErrors) {
    const CiteItem c = read_cite(json::parse(R"({"id": "x", "locator": 12, "label": "page", "suppress-author": true})"));
    EXPECT_EQ(c.locator, "12");
    EXPECT_TRUE(c.suppress_author);
    EXPECT_THROW(read_items(json::parse(R"({"id": "x"})")), CslJsonError);
    // The outer array is fine here; the error comes from its element, which is a number and not an
    // object.
    EXPECT_THROW(read_items(json::parse(R"([1])")), CslJsonError);
}

}  // namespace
}  // namespace veltro::citer::csl
