// What the window lets its page do: the content security policy of every
// page it serves, where the web view may navigate, which addresses go to the
// system's handler, and whose IPC messages are answered.
#pragma once

#include <string_view>

namespace veltro::desktop::shell {

// Sent with every HTML page: scripts, styles, fonts and connections from the
// program's own origin only, nothing inline; pictures also as data: URIs; no
// frames, plug-ins, workers, forms or base element.
std::string_view content_security_policy();

enum class Navigation {
    allow,        // load it in the web view
    refuse,       // stay where the page is
    open_outside  // stay, and hand the address to the system's handler
};

struct NavigationRequest {
    std::string_view uri;
    bool new_window = false;  // the page asked for a new window or tab
    bool link_click = false;  // a link the user clicked (not a script)
};

// Only the program's one page (app://localhost/index.html) loads, so no
// other document of the origin can be put in a frame (frames are refused by
// the content security policy too); nothing opens a new window. A link the
// user clicked to an address the system may open (below) goes outside.
Navigation decide_navigation(const NavigationRequest& request);

// http, https and mailto addresses, which the system's handler may open;
// the scheme compares case-insensitively.
bool may_open_outside(std::string_view uri);

// IPC is answered only while the web view shows the program's own page.
bool ipc_sender_allowed(std::string_view page_uri);

}  // namespace veltro::desktop::shell
