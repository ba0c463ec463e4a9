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

TEST(Collation, LongTextsAndIllFormedBytesKeyAsShortOnes) {
    const Collation c("en-US");
    // An ill-formed byte counts as U+FFFD, in short and in long texts.
    EXPECT_EQ(c.key("a\xFF"), c.key("a\uFFFD"));
    const std::string tail(300, 'x');
    EXPECT_EQ(c.key("a\xFF" + tail), c.key("a\uFFFD" + tail));
    // A long text keeps the order its start gives.
    EXPECT_LT(c.key("Apple" + tail), c.key("banana" + tail));
    EXPECT_LT(c.key("Apple"), c.key("Apple" + tail));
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
