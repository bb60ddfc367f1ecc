/*
 * Checks parse_semantic_version: well-formed text yields major, minor, patch and the dot-split
 * pre-release and build identifiers, and malformed text is refused.
 */
#include "core/semantic_version.h"

#include <gtest/gtest.h>

namespace tallyvane::core {
namespace {

TEST(SemanticVersion, ReadsVersionsWithTheirIdentifiers) {
  const struct {
    const char* text;
    SemanticVersion expected;
  } cases[] = {
      {"0.1.0", {0, 1, 0, {}, {}}},
      {"10.20.30", {10, 20, 30, {}, {}}},
      {"1.0.0-alpha.1", {1, 0, 0, {"alpha", "1"}, {}}},
      {"1.0.0+build.5", {1, 0, 0, {}, {"build", "5"}}},
      {"1.0.0-rc.1+exp.sha-5114f85", {1, 0, 0, {"rc", "1"}, {"exp", "sha-5114f85"}}},
      {"1.0.0+001", {1, 0, 0, {}, {"001"}}},
  };
  // Build identifiers keep their leading zeros, as 001 shows, while a pre-release 01 is refused
  // below.
  for (const auto& c : cases) {
    const auto parsed = parse_semantic_version(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.value(), c.expected) << c.text;
  }
}

TEST(SemanticVersion, RefusesMalformedText) {
  // Refused: too few or too many parts, leading zeros, empty identifiers, a v prefix, a trailing
  // blank, and a twenty-digit major.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+",
                           "1..0", "v1.0.0", "1.0.0-a..b", "1.0.0 ", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(text).ok()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace tallyvane::core
