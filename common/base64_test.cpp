#include "common/base64.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(Base64, EncodesWithPadding) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string_view("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text) << text;
        EXPECT_EQ(base64_decode(text), std::string(bytes)) << text;
    }
}

TEST(Base64, RefusesAnythingNotCanonical) {
    for (std::string_view text : {
             "Zg",         // padding missing
             "Zg=",        // padding short
             "Zm9",        // length not a multiple of four
             "Zh==",       // leftover bits set
             "Zm9=",       // leftover bits set
             "Zg==Zg==",   // padding before the end
             "Zm 9v",      // white space inside
             "Zm9v\n",     // white space at the end
             "Zm9-",       // URL-safe alphabet
             "====",  "A===", "=Zg=",
         }) {
        EXPECT_FALSE(base64_decode(text).has_value()) << text;
    }
}

TEST(Base64, RoundTripsEveryByte) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (std::size_t cut = 0; cut < 4; ++cut) {
        const std::string part = bytes.substr(cut);
        EXPECT_EQ(base64_decode(base64_encode(part)), part);
    }
}

}  // namespace
}  // namespace veltro
