// The Authorization header, read the same way by the auth and REST routes.
#pragma once

#include <optional>
#include <string_view>

namespace tallyvane::backend {

// The token of a "Bearer <token>" header. Scheme names are case-insensitive,
// so "bearer" and "BEARER" count too; one or more spaces may follow it. None
// for another scheme or a missing token.
std::optional<std::string_view> bearer_token(std::string_view authorization);

}  // namespace tallyvane::backend
