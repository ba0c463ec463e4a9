/*
 * Checks the archive against the data really embedded: which styles decode, which error a refused
 * name gives, and which locales are there.
 */
#include "citer/csl/archive.h"

#include <gtest/gtest.h>

namespace veltro::citer::csl {
namespace {

TEST(CslArchive, HoldsTheEightStylesByExactName) {
    for (const char* name : {"apa", "ieee", "modern-language-association", "vancouver", "harvard-cite-them-right",
                             "american-chemical-society", "american-medical-association", "iso-690-author-date"}) {
        SCOPED_TRACE(name);
        const Style style = builtin_style(name);
        // A filled citation layout shows that the compiled form was decoded into a usable style,
        // not just that the name was found.
        EXPECT_FALSE(style.citation.layout.children.empty());
    }
}

TEST(CslArchive, TellsUnknownFromDependentNames) {
    // A name that is served yields "(found)", so a missing exception appears as a plain text
    // mismatch.
    const auto message = [](const char* name) -> std::string {
        try {
            builtin_style(name);
        } catch (const StyleLookupError& e) {
            return e.what();
        }
        return "(found)";
    };
    // The archive holds "apa", so this fails on case alone.
    EXPECT_EQ(message("APA"), "Unknown citation style: APA");
    EXPECT_EQ(message("iso690-author-date-en"), "Unknown citation style: iso690-author-date-en");
    EXPECT_EQ(message("nonexistent"), "Unknown citation style: nonexistent");
    EXPECT_EQ(message("harvard1"), "Dependent styles are not supported: harvard1");
    EXPECT_EQ(message("academic-medicine"), "Dependent styles are not supported: academic-medicine");
}

TEST(CslArchive, HoldsEnglishLocalesOnly) {
    const LocaleSource source = builtin_locales();
    EXPECT_TRUE(source("en-US").has_value());
    EXPECT_TRUE(source("en-GB").has_value());
    EXPECT_FALSE(source("de-DE").has_value());
}

}  // namespace
}  // namespace veltro::citer::csl
