/*
 * Checks decoded texts and the two reasons for nullopt: no escape at all, or a broken one.
 */
#include "common/percent_encoding.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(PercentDecoded, EscapesDecodedOrNothing) {
    const struct {
        std::string_view in;
        // "%25" gives a plain "%", and a cut or bad escape gives no partial text.
        std::optional<std::string> out;
    } cases[] = {
        {"plain name.png", std::nullopt},
        {"my%20picture.png", "my picture.png"},
        {"%e2%82%AC%25", "\u20AC%"},
        {"end%41", "endA"},
        {"cut%4", std::nullopt},
        {"cut%", std::nullopt},
        {"bad%zz", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decoded(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace veltro
