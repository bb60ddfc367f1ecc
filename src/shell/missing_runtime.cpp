#include "shell/missing_runtime.h"

namespace tallyvane::shell {

MissingRuntimeDialog missing_runtime_dialog() {
  // This host's web view is WebKitGTK 4.1, which Debian ships as this package.
  return {
      "Error",
      "Could not find the system web view (WebKitGTK 4.1).",
      "Make sure the package libwebkit2gtk-4.1-0 is installed; it is described at",
      "https://packages.debian.org/stable/libwebkit2gtk-4.1-0",
      "Install it with your package manager, for example: sudo apt install libwebkit2gtk-4.1-0",
  };
}

}  // namespace tallyvane::shell
