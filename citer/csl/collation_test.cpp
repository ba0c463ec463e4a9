#include "citer/csl/collation.h"

#include <gtest/gtest.h>

namespace veltro::citer::csl {
namespace {

TEST(Collation, KeysCompareAsTheLocaleSorts) {
    const Collation c("en-US");
    // Letters before case and accents; case ignored (secondary strength),
    // accents not; digits as text.
    EXPECT_LT(c.key("Äpfel"), c.key("apple"));
    EXPECT_LT(c.key("apple"), c.key("Banana"));
    EXPECT_LT(c.key("banana"), c.key("Zebra"));
    EXPECT_EQ(c.key("Role"), c.key("role"));
    EXPECT_LT(c.key("role"), c.key("rôle"));
    EXPECT_LT(c.key("10"), c.key("9"));
    EXPECT_EQ(c.key(""), "");
    // A locale ICU does not know sorts by the root collation.
    const Collation unknown("xx-unknown");
    EXPECT_EQ(unknown.key("Äpfel"), Collation("").key("Äpfel"));
}

TEST(Collation, KeysMadeWhileThePreloadRunsAreTheSame) {
    const std::string before = Collation("en-US").key("Müller");
    std::string during;
    {
        const CollationPreload preload("en-US");
        during = Collation("en-US").key("Müller");
    }
    const CollationPreload unused("de");  // goes without a key asked for
    EXPECT_EQ(during, before);
}

}  // namespace
}  // namespace veltro::citer::csl
