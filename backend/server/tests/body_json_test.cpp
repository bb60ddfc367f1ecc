/*
 * Checks that parse_json_body, for both nlohmann::json and nlohmann::ordered_json, accepts
 * ordinary objects but refuses an escaped NUL in any string or key at any depth, raw NUL bytes,
 * empty or cut-off text and 65 nested arrays. Each refusal must carry the same BodyFault from both
 * parsers.
 */
#include "body_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tallyvane::backend {
namespace {

TEST(JsonBody, RefusesNulAnywhereAndTooDeepNesting) {
  // Each case pairs a body with its expected fault, or nullopt when it must parse; the second case
  // escapes the backslash, so its u0000 is plain text and not a NUL.
  const struct {
    std::string text;
    std::optional<BodyFault> fault;
  } cases[] = {
      {R"({"email":"a@b.c","password":"secret"})", std::nullopt},
      {R"({"note":"\\u0000 is text here"})", std::nullopt},
      {R"({"data":{"name":"\u00e9"}})", std::nullopt},
      {R"({"password":"a\u0000bcdef"})", BodyFault::nul_character},
      {R"({"a\u0000":1})", BodyFault::nul_character},
      {R"([{"ok":1},{"deep":[[{"x":"\u0000"}]]}])", BodyFault::nul_character},
      {R"("\u0000")", BodyFault::nul_character},
      {std::string("{\"a\":\"") + '\0' + "\"}", BodyFault::malformed},
      // The parser once stopped at a raw NUL and took the text before it.
      {std::string("{\"a\":1}") + '\0' + "trailing", BodyFault::malformed},
      {"", BodyFault::malformed},
      {"{", BodyFault::malformed},
      {std::string(65, '[') + std::string(65, ']'), BodyFault::too_deep},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_body<nlohmann::json>(c.text);
    auto ordered = parse_json_body<nlohmann::ordered_json>(c.text);
    EXPECT_EQ(parsed.ok(), !c.fault) << c.text;
    EXPECT_EQ(ordered.ok(), !c.fault) << c.text;
    // The fault is compared only when ok() is false, so error() is never read on a success; a
    // wrong ok() has already been reported above.
    if (c.fault && !parsed.ok()) {
      EXPECT_EQ(parsed.error(), *c.fault) << c.text;
    }
    if (c.fault && !ordered.ok()) {
      EXPECT_EQ(ordered.error(), *c.fault) << c.text;
    }
  }
}

}  // namespace
}  // namespace tallyvane::backend
