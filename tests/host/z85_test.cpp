/*
 * Tests the Z85 encoder and decoder on a known vector, on range edges and on inputs with no
 * encoding. It then checks that make_invoke_key returns twenty characters that decode to
 * invoke_key_bytes bytes, with no repeats.
 */
#include "core/z85.h"

#include <gtest/gtest.h>

#include <set>

#include "core/invoke_key.h"

namespace tallyvane::core {
namespace {

TEST(Z85, EncodesAndDecodesTheReferenceVector) {
  const std::vector<std::uint8_t> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), hello);
}

// Each 4-byte word is read big-endian as five base-85 digits, so {0,0,0,1} changes only the last
// digit and 0xFFFFFFFF is the largest group.
TEST(Z85, EdgesOfTheRange) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* text;
  } cases[] = {
      {"empty", {}, ""},
      {"zero word", {0, 0, 0, 0}, "00000"},
      {"largest word", {0xff, 0xff, 0xff, 0xff}, "%nSc0"},
      {"big-endian order", {0, 0, 0, 1}, "00001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(z85_encode(c.bytes), c.text) << c.name;
    EXPECT_EQ(z85_decode(c.text), c.bytes) << c.name;
  }
}

// Encoding needs a multiple of four bytes and decoding a multiple of five characters. %nSc1 is one
// above the encoding of 0xFFFFFFFF, so its value overflows 32 bits.
TEST(Z85, RefusesWhatHasNoEncoding) {
  const std::vector<std::uint8_t> three = {1, 2, 3};
  EXPECT_FALSE(z85_encode(three).has_value());
  EXPECT_FALSE(z85_decode("Hell").has_value()) << "not a whole group";
  EXPECT_FALSE(z85_decode("Hell~").has_value()) << "outside the alphabet";
  EXPECT_FALSE(z85_decode("%nSc1").has_value()) << "above 32 bits";
}

// Twenty characters are four five-character groups. Fifty calls are expected to give fifty
// distinct keys.
TEST(InvokeKey, IsTwentyZ85CharactersOfSixteenFreshBytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string key = make_invoke_key();
    ASSERT_EQ(key.size(), 20u) << key;
    const auto bytes = z85_decode(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(bytes->size(), invoke_key_bytes);
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), 50u) << "keys repeat: the random source is not used";
}

}  // namespace
}  // namespace tallyvane::core
