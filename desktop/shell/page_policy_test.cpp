/*
 * Pins the page policy as tables of addresses and expected answers: where navigation may go, whose
 * messages are answered, and which directives the policy text must contain.
 */
#include "desktop/shell/page_policy.h"

#include <gtest/gtest.h>

namespace veltro::desktop::shell {
namespace {

TEST(ShellNavigation, OnlyTheProgramsPageLoadsAndOnlyClickedLinksGoOutside) {
    const struct {
        NavigationRequest request;
        Navigation expected;
    } cases[] = {
        {{"app://localhost/index.html"}, Navigation::allow},
        {{"app://localhost/index.html#note-1", false, true}, Navigation::allow},
        {{"app://localhost/"}, Navigation::allow},
        {{"app://localhost/frame.html"}, Navigation::refuse},
        {{"app://localhost/assets/index.js"}, Navigation::refuse},
        {{"https://example.com/", false, false}, Navigation::refuse},  // a script's location change
        {{"https://example.com/", false, true}, Navigation::open_outside},
        {{"HTTP://example.com/", false, true}, Navigation::open_outside},
        {{"mailto:someone@example.com", false, true}, Navigation::open_outside},
        {{"tel:+1555", false, true}, Navigation::refuse},
        {{"file:///etc/passwd", false, true}, Navigation::refuse},
        {{"javascript:alert(1)", false, true}, Navigation::refuse},
        {{"data:text/html,<p>", false, false}, Navigation::refuse},
        {{"about:blank", false, false}, Navigation::refuse},
        {{"app://other/index.html", false, false}, Navigation::refuse},
        // New windows never open; a clicked one to the web goes outside.
        {{"app://localhost/index.html", true, false}, Navigation::refuse},
        {{"app://localhost/index.html", true, true}, Navigation::refuse},
        {{"https://example.com/", true, false}, Navigation::refuse},
        {{"https://example.com/", true, true}, Navigation::open_outside},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_navigation(c.request), c.expected)
            << c.request.uri << " new_window=" << c.request.new_window << " link_click=" << c.request.link_click;
    }
}

TEST(ShellNavigation, IpcOnlyFromTheOwnPage) {
    EXPECT_TRUE(ipc_sender_allowed("app://localhost/index.html"));
    EXPECT_FALSE(ipc_sender_allowed("https://example.com/"));
    EXPECT_FALSE(ipc_sender_allowed("about:blank"));
    // Shares its beginning with the program's origin but names another host, so a plain prefix
    // comparison would wrongly accept it.
    EXPECT_FALSE(ipc_sender_allowed("app://localhost.example.com/"));
}

TEST(ShellContentSecurityPolicy, KeepsTheRulesThePageRelies) {
    const std::string_view csp = content_security_policy();
    // The semicolon straight after 'self' is part of the match, so adding a further source to
    // scripts or styles fails the test.
    for (const char* directive : {"default-src 'self'", "script-src 'self';", "style-src 'self';", "img-src 'self' data:;",
                                  "frame-src 'none'", "object-src 'none'", "base-uri 'none'"}) {
        EXPECT_NE(csp.find(directive), std::string_view::npos) << directive;
    }
    // The shared prefix covers 'unsafe-inline' and 'unsafe-eval' in one search, whichever
    // directive holds them.
    EXPECT_EQ(csp.find("unsafe-"), std::string_view::npos);
}

}  // namespace
}  // namespace veltro::desktop::shell
