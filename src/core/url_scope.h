#pragma once

#include <string_view>

#include "core/capability_grant.h"

namespace tallyvane::core {

// Whether an address may be opened under a scope of {"url": pattern} values:
// it must be a valid URI, match an allowed pattern and no denied one.
bool url_in_scope(const Scope& scope, std::string_view url);

}  // namespace tallyvane::core
