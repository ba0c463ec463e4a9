/*
 * Checks the field value readers with tables of accepted and refused texts, and the year and date
 * readers with single expectations at their limits. Each table failure prints its input, since one
 * test runs through many.
 */
#include "citer/values.h"

#include <gtest/gtest.h>

namespace veltro::citer {
namespace {

TEST(EntryValues, Numbers) {
    // The last literal with the en dash is split because a hex escape takes every hex digit that
    // follows: "\x934" would be read as one escape.
    for (const char* yes : {"12", "2nd", "L2d", "D2", "3-5", "2, 3", "2 & 4", "2\xE2\x80\x93" "4", " 7 "})
        EXPECT_TRUE(reads_as_number(yes)) << yes;
    // "-3", "3-" and "2,,3" each have an empty piece beside a separator; "1.5" fails because a
    // full stop is not a separator.
    for (const char* no : {"", "second", "2nd edition", "2a3", "-3", "3-", "1.5", "Spring issue", "2,,3"})
        EXPECT_FALSE(reads_as_number(no)) << no;
}

TEST(EntryValues, Urls) {
    struct Case {
        const char* text;
        const char* url;  // nullptr: does not parse
    };
    // Accepted URLs come back without surrounding white space or inner line breaks but otherwise
    // unchanged. "99999" has an allowed number of digits and fails only on its value, "80a" on its
    // letter.
    const Case cases[] = {
        {"https://example.org/a?b#c", "https://example.org/a?b#c"},
        {"  http://user:pw@example.org:8080/x \n", "http://user:pw@example.org:8080/x"},
        {"https://exa\nmple.org", "https://example.org"},
        {"http://[::1]/", "http://[::1]/"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"urn:isbn:0451450523", "urn:isbn:0451450523"},
        {"doi:10.1000/182", "doi:10.1000/182"},
        {"example.org/page", nullptr},
        {"/relative/path", nullptr},
        {"http://", nullptr},
        {"https://exa mple.org/", nullptr},
        {"https://example.org:99999/", nullptr},
        {"https://example.org:80a/", nullptr},
        {"1http://example.org", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto url = parse_url(c.text);
        // With a url given, the optional is compared with the string's content, so an empty result
        // fails too.
        if (c.url)
            EXPECT_EQ(url, c.url) << c.text;
        else
            EXPECT_FALSE(url) << c.text;
    }
}

TEST(EntryValues, LanguageTags) {
    struct Case {
        const char* text;
        const char* tag;
    };
    // Covers the change of case, "_" as separator, a region of digits and both forms of variant.
    // "en-" fails on its empty last subtag.
    const Case cases[] = {
        {"en", "en"},           {"EN_us", "en-US"},       {"zh-hant-tw", "zh-Hant-TW"}, {"es-419", "es-419"},
        {"de-DE-1996", "de-DE-1996"}, {"english", "english"}, {"sl-rozaj", "sl-rozaj"},
        {"", nullptr},          {"e", nullptr},           {"en-", nullptr},             {"en US", nullptr},
        {"en-u-ca-x", nullptr}, {"123", nullptr},
    };
    for (const Case& c : cases) {
        const auto tag = parse_language(c.text);
        if (c.tag)
            EXPECT_EQ(tag, c.tag) << c.text;
        else
            EXPECT_FALSE(tag) << c.text;
    }
}

TEST(EntryValues, YearsAndDates) {
    EXPECT_EQ(parse_year("2147483647"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the negated
    // literal would have a wider type.
    EXPECT_EQ(parse_year("-2147483648"), -2147483647 - 1);
    EXPECT_FALSE(parse_year("2147483648"));
    // More digits than 64 bits hold: the reader must stop early rather than overflow.
    EXPECT_FALSE(parse_year("99999999999999999999999"));
    EXPECT_FALSE(parse_year("+"));
    EXPECT_FALSE(parse_year(" 1"));
    EXPECT_FALSE(parse_date("2020-1-"));
    EXPECT_FALSE(parse_date("2020--1"));
    EXPECT_FALSE(parse_date("2020-05-17-1"));
    // The leading dash is the year's sign, and the later ones still separate month and day.
    EXPECT_EQ(parse_date("-44-03-15")->year, -44);
    EXPECT_EQ(parse_date("-44-03-15")->day, 15);
}

}  // namespace
}  // namespace veltro::citer
