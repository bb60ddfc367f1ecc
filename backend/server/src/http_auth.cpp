/*
 * Extracts the credential from an Authorization header value for the auth and REST routes,
 * checking the scheme without regard to case.
 */
#include "http_auth.h"

#include "http_message.h"

namespace tallyvane::backend {

std::optional<std::string_view> bearer_token(std::string_view authorization) {
  constexpr std::string_view scheme = "bearer";
  if (authorization.size() <= scheme.size() ||
      !http::same_token(authorization.substr(0, scheme.size()), scheme) ||
      authorization[scheme.size()] != ' ') {
    return std::nullopt;
  }
  // Every space after the scheme is skipped, so "Bearer " followed only by spaces has no token and
  // yields none.
  auto start = authorization.find_first_not_of(' ', scheme.size());
  if (start == std::string_view::npos) return std::nullopt;
  return authorization.substr(start);
}

}  // namespace tallyvane::backend
