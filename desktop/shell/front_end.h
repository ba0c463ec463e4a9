// The built front end, compiled into the program (generated from dist/ by
// penloft-embed-assets).
#pragma once

#include "desktop/shell/assets.h"

namespace veltro::desktop::shell {

AssetTable front_end_assets();

}  // namespace veltro::desktop::shell
