/*
 * Checks the address, lookup and MIME type functions on literal inputs, with no web view or
 * display involved. The address cases cover both what is accepted and what must give no path, the
 * lookup runs on a small hand-written table, and the MIME cases include upper-case and missing
 * extensions.
 */
#include "desktop/shell/assets.h"

#include <gtest/gtest.h>

namespace veltro::desktop::shell {
namespace {

// The accepted rows show the bare origin falling back to index.html, and an origin in mixed case
// matching while the query and fragment are cut off. The refused rows cover dot segments, an empty
// segment, a percent sign, a backslash and foreign origins.
TEST(ShellAssetPath, AddressesOfTheOwnOriginNameAssets) {
    const struct {
        const char* uri;
        std::optional<std::string> path;
    } cases[] = {
        {"app://localhost/index.html", "index.html"},
        {"app://localhost/", "index.html"},
        {"app://localhost", "index.html"},
        {"APP://LocalHost/assets/index-1a2b.js?v=1#x", "assets/index-1a2b.js"},
        {"app://localhost/assets/KaTeX_Main-Regular.woff2", "assets/KaTeX_Main-Regular.woff2"},
        {"app://localhost/../etc/passwd", std::nullopt},
        {"app://localhost/assets/../index.html", std::nullopt},
        {"app://localhost/./index.html", std::nullopt},
        {"app://localhost/assets//x.js", std::nullopt},
        {"app://localhost/a%2e%2e/x", std::nullopt},
        {"app://localhost/a\\b", std::nullopt},
        {"app://localhostevil/index.html", std::nullopt},
        {"app://other/index.html", std::nullopt},
        {"https://localhost/index.html", std::nullopt},
        {"file:///index.html", std::nullopt},
    };
    // The streamed URI tells which row failed, since all rows share this one line.
    for (const auto& c : cases) EXPECT_EQ(asset_path_of(c.uri), c.path) << c.uri;
}

TEST(ShellAssetPath, OwnOriginIsTheSchemeAndHostExactly) {
    EXPECT_TRUE(is_app_uri("app://localhost/index.html"));
    // A query may follow the host directly, without a slash.
    EXPECT_TRUE(is_app_uri("app://localhost?x"));
    EXPECT_FALSE(is_app_uri("app://localhost.evil.example/"));
    // A port makes it another origin: ":8080/" is left after the prefix.
    EXPECT_FALSE(is_app_uri("app://localhost:8080/"));
    EXPECT_FALSE(is_app_uri("about:blank"));
    EXPECT_FALSE(is_app_uri(""));
}

TEST(ShellAssetTable, FindsByExactPath) {
    // The rows must stay in path order, because find_asset searches by halves: "icon.png" comes
    // before "index.html" as 'c' sorts before 'n'.
    const Asset table[] = {{"assets/a.js", "A"}, {"icon.png", "P"}, {"index.html", "H"}};
    EXPECT_EQ(find_asset(table, "index.html")->bytes, "H");
    EXPECT_EQ(find_asset(table, "assets/a.js")->bytes, "A");
    // The search stops at "assets/a.js", the first entry not less than "assets"; a mere prefix
    // must not count as a match.
    EXPECT_EQ(find_asset(table, "assets"), nullptr);
    EXPECT_EQ(find_asset(table, "index.htm"), nullptr);
    EXPECT_EQ(find_asset({}, "index.html"), nullptr);
}

// A module script or a page served with the wrong type does not run.
TEST(ShellAssetMime, TypesThatTheWebViewChecks) {
    EXPECT_EQ(mime_type_of("index.html"), "text/html");
    EXPECT_EQ(mime_type_of("assets/index-1a2b.js"), "text/javascript");
    // The extension is lowered before the comparison, so "CSS" finds "css".
    EXPECT_EQ(mime_type_of("assets/index.CSS"), "text/css");
    EXPECT_EQ(mime_type_of("assets/KaTeX_Main-Regular.woff2"), "font/woff2");
    EXPECT_EQ(mime_type_of("icon.png"), "image/png");
    EXPECT_EQ(mime_type_of("LICENSE"), "application/octet-stream");
    EXPECT_EQ(mime_type_of("dir.js/file"), "application/octet-stream");
}

}  // namespace
}  // namespace veltro::desktop::shell
