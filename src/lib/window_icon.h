#pragma once

#include "shell/window_icon.h"

namespace tallyvane::lib {

// The default window icon, 16 × 16 straight RGBA.
shell::WindowIcon default_window_icon();

}  // namespace tallyvane::lib
