/*
 * Decides from the address and how it was requested; nothing here keeps state. The program's own
 * addresses are recognised by the asset helpers, outside ones by their scheme.
 */
#include "desktop/shell/page_policy.h"

#include <array>

#include "common/ascii.h"
#include "desktop/shell/assets.h"

namespace veltro::desktop::shell {

namespace {

bool has_scheme(std::string_view uri, std::string_view scheme) {
    // The colon must directly follow the scheme: "https:" does not match "http", as its character
    // 4 is 's'.
    return uri.size() > scheme.size() && uri[scheme.size()] == ':' && ascii::starts_with_ignoring_case(uri, scheme);
}

}  // namespace

std::string_view content_security_policy() {
    return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
           "font-src 'self'; connect-src 'self'; media-src 'none'; object-src 'none'; frame-src 'none'; "
           "child-src 'none'; worker-src 'none'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'";
}

bool may_open_outside(std::string_view uri) {
    static constexpr std::array<std::string_view, 3> kSchemes = {"http", "https", "mailto"};
    for (const std::string_view scheme : kSchemes) {
        if (has_scheme(uri, scheme)) return true;
    }
    return false;
}

Navigation decide_navigation(const NavigationRequest& request) {
    // Handles new windows and clicks that leave the program; what falls through is a load in this
    // view, where only index.html passes.
    if (request.new_window || (request.link_click && !is_app_uri(request.uri))) {
        return request.link_click && may_open_outside(request.uri) ? Navigation::open_outside : Navigation::refuse;
    }
    return asset_path_of(request.uri) == "index.html" ? Navigation::allow : Navigation::refuse;
}

bool ipc_sender_allowed(std::string_view page_uri) { return is_app_uri(page_uri); }

}  // namespace veltro::desktop::shell
