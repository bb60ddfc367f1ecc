#pragma once

#include "core/asset_table.h"

namespace tallyvane::core {

// The web UI that the build compiled in; its bytes live in the program image.
AssetTable embedded_asset_table();

}  // namespace tallyvane::core
