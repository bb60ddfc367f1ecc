#include "shell/missing_runtime.h"

namespace tallyvane::shell {

MissingRuntimeDialog missing_runtime_dialog() {
  return {
      "Error",
      "Could not find the WebView2 Runtime.",
      "Make sure it is installed or download it from",
      "https://developer.microsoft.com/en-us/microsoft-edge/webview2/",
      "You may have it installed on another user account, but it is not available for this one.",
  };
}

}  // namespace tallyvane::shell
