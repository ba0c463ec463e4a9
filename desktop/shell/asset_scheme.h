// Serves the embedded front end to the web view through the app:// scheme:
// the asset with its MIME type, no caching, and the content security policy
// on every HTML page. Unknown paths fail as not found.
#pragma once

#include <webkit2/webkit2.h>

#include "desktop/shell/assets.h"

namespace veltro::desktop::shell {

// Registers app:// on `context` (secure and CORS-enabled, so the page's
// origin app://localhost is a secure context). `assets` must outlive the
// context.
void register_asset_scheme(WebKitWebContext* context, AssetTable assets);

}  // namespace veltro::desktop::shell
