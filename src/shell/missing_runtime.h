#pragma once

#include <string_view>

#include "shell/platform.h"

namespace tallyvane::shell {

// What the person sees when no web view can be made, and the error start-up
// then fails with.
MissingRuntimeDialog missing_runtime_dialog();
inline constexpr std::string_view missing_runtime_error =
    "Could not find the webview runtime, make sure it is installed";

}  // namespace tallyvane::shell
