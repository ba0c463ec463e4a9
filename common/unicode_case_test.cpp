/*
 * Compares lower_case with expected UTF-8 bytes, through both the ASCII branch and the ICU one.
 */
#include "common/unicode_case.h"

#include <gtest/gtest.h>

namespace veltro::unicode {
namespace {

TEST(UnicodeCase, LowerCaseIsTheFullMapping) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"Heading 1", "heading 1"},
        {"\xC3\x84rger", "\xC3\xA4rger"},       // Ä
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // İ becomes i + combining dot
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
    };
    for (const auto& c : cases) EXPECT_EQ(lower_case(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace veltro::unicode
