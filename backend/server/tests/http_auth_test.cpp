/*
 * Checks bearer_token on Authorization values. The scheme matches in any letter case, and one or
 * more spaces must follow it before a token. An empty token, a tab, no space, another scheme or a
 * leading blank gives nullopt.
 */
#include "http_auth.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace tallyvane::backend {
namespace {

TEST(BearerToken, SchemeIsCaseInsensitiveAndNeedsAToken) {
  const struct {
    std::string_view header;
    std::optional<std::string_view> token;
  } cases[] = {
      {"Bearer abc.def", "abc.def"}, {"bearer abc.def", "abc.def"}, {"BEARER abc.def", "abc.def"},
      {"bEaReR abc.def", "abc.def"}, {"Bearer   abc", "abc"},       {"", std::nullopt},
      {"Bearer", std::nullopt},      {"Bearer ", std::nullopt},     {"Bearer    ", std::nullopt},
      {"Bearerabc", std::nullopt},   {"Bearer\tabc", std::nullopt}, {"Basic abc", std::nullopt},
      {"Bearers abc", std::nullopt}, {" Bearer abc", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bearer_token(c.header), c.token) << '"' << c.header << '"';
  }
}

}  // namespace
}  // namespace tallyvane::backend
