#include "http_auth.h"

#include <algorithm>
#include <cctype>

namespace tallyvane::backend {

std::optional<std::string_view> bearer_token(std::string_view authorization) {
  constexpr std::string_view scheme = "bearer";
  if (authorization.size() <= scheme.size()) return std::nullopt;
  const bool is_bearer =
      std::equal(scheme.begin(), scheme.end(), authorization.begin(), [](char expected, char sent) {
        return expected == std::tolower(static_cast<unsigned char>(sent));
      });
  if (!is_bearer || authorization[scheme.size()] != ' ') return std::nullopt;
  auto start = authorization.find_first_not_of(' ', scheme.size());
  if (start == std::string_view::npos) return std::nullopt;
  return authorization.substr(start);
}

}  // namespace tallyvane::backend
