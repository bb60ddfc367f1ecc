#pragma once

#include "shell/platform.h"

namespace tallyvane::shell::gtk {

// The desktop's default handler for an address, through GIO.
class GioUrlOpener final : public UrlOpener {
 public:
  Result<std::monostate, PlatformError> open(std::string_view url) override;
};

}  // namespace tallyvane::shell::gtk
