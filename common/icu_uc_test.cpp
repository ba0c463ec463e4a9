/*
 * Checks the engine's ICU wrappers against ICU's own C++ API and exercises the loading of the
 * library. The small helpers run the same input through the C++ classes to produce the expected
 * bytes, and the cases cover empty, ill-formed and growing text. The last test calls open()
 * directly with three library names, so it does not touch the outcome api() keeps.
 */
#include "common/icu_uc.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "common/unicode_case.h"
#include "common/unicode_normal.h"

namespace veltro {
namespace {

// What ICU's C++ API gives, which the engine no longer links.
icu::UnicodeString from_utf8(const std::string& s) {
    // The length is passed explicitly, so the case with a zero byte is converted whole instead of
    // ending there.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
std::string to_utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}
std::string cxx_lower(const std::string& s) { return to_utf8(from_utf8(s).toLower(icu::Locale::getRoot())); }
std::string cxx_nfc(const std::string& s) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::UnicodeString out = icu::Normalizer2::getNFCInstance(err)->normalize(from_utf8(s), err);
    EXPECT_FALSE(U_FAILURE(err));
    return to_utf8(out);
}

std::string times(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(IcuUc, TextFunctionsGiveTheBytesOfTheCxxApi) {
    const std::vector<std::string> cases = {
        "",
        "plain ASCII Text",
        "\xC3\x84rger \xC3\x96l",                        // Ä, Ö
        "\xC4\xB0stanbul",                               // İ lower-cases to two code points
        "\xCE\xA3\xCE\x91\xCE\xA3 \xCE\xA3",             // final sigma
        "\xE1\xBA\x9E \xEF\xAC\x83 \xE2\x84\xAA",        // ẞ, ﬃ, Kelvin sign
        "\xF0\x90\x90\x80\xF0\x9F\x98\x80",              // Deseret capital, emoji: surrogate pairs
        "e\xCC\x81 A\xCC\x8A\xCC\xA3 \xE1\x84\x80\xE1\x85\xA1",  // combining marks, Hangul jamo
        "\xE0\xA5\x98\xEF\xAC\xAC",                      // NFC makes these longer
        "\xC3",                                          // cut sequence
        "a\xFF" "b\x80",                                 // stray bytes
        "\xED\xA0\x80\xED\xBF\xBF",                      // encoded surrogates
        "\xF4\x90\x80\x80 \xC0\xAF \xE2\x82",            // above U+10FFFF, overlong, cut
        std::string("\xC3\x84\0x", 4),                   // a zero byte
        times("\xC4\xB0", 300),                          // grows past the first pass
        times("\xE0\xA5\x98\xEF\xAC\xAC", 200),
        times("Gro\xC3\x9F\xC3\x9F\xC3\x9C\xC3\xA9\xF0\x9F\x98\x80 \xFF", 500),
    };
    for (const std::string& in : cases) {
        EXPECT_EQ(icu_uc::utf8_from_utf16(icu_uc::utf16_from_utf8(in)), to_utf8(from_utf8(in))) << in;
        EXPECT_EQ(unicode::lower_case(in), cxx_lower(in)) << in;
        EXPECT_EQ(unicode::nfc(in), cxx_nfc(in)) << in;
    }
    // A fixed expectation beside the comparisons: e with a combining acute accent composes to the
    // single character U+00E9.
    EXPECT_EQ(unicode::nfc("e\xCC\x81"), "\xC3\xA9");
}

TEST(IcuUc, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::u16string cases[] = {
        u"\xD800",
        u"a\xDC00z",
        std::u16string(u"\xDBFF\xDFFF\xDFFF") + u"\xD83D",
        std::u16string(400, u'\xD801'),
    };
    for (const std::u16string& in : cases) {
        EXPECT_EQ(icu_uc::utf8_from_utf16(in), to_utf8(icu::UnicodeString(in.data(), static_cast<int32_t>(in.size()))));
    }
}

TEST(IcuUc, MissingLibraryOrFunctionIsAnError) {
    const icu_uc::Opened missing = icu_uc::open("libicuuc.so.0-none");
    // Just the start is compared, since the rest is the loader's own wording.
    EXPECT_EQ(missing.error.rfind("Cannot load ICU (libicuuc.so.0-none): ", 0), 0u) << missing.error;
    EXPECT_EQ(missing.functions.char_type, nullptr);
    // A library without ICU's functions in it.
    const icu_uc::Opened wrong = icu_uc::open("libm.so.6");
    // The message names u_charType because look_up_all() asks for it first; a change of order
    // there changes this text.
    EXPECT_EQ(wrong.error, "Cannot load ICU (libm.so.6): no function " VELTRO_ICU_NAME(u_charType));
    EXPECT_EQ(wrong.functions.char_type, nullptr);

    const icu_uc::Opened found = icu_uc::open(icu_uc::kLibrary);
    EXPECT_EQ(found.error, "");
    // Calling through the pointer shows that the looked-up symbol is the right function, beyond
    // being non-null.
    EXPECT_EQ(found.functions.char_type(U'a'), U_LOWERCASE_LETTER);
}

}  // namespace
}  // namespace veltro
