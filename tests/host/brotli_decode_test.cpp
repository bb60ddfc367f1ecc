/*
 * Round-trips byte strings through the build's Brotli compressor and brotli_decode, and checks
 * which error code each kind of broken stream gets.
 */
#include "core/brotli_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "asset_packer.h"

namespace tallyvane::core {
namespace {

// Repeats one source line up to the requested size, so the data compresses well and the
// window-edge cases differ only in length.
std::vector<std::uint8_t> text_of(std::size_t size) {
  std::vector<std::uint8_t> bytes;
  const std::string line = "const total = amount * rate; // ledger line\n";
  while (bytes.size() < size)
    bytes.push_back(static_cast<std::uint8_t>(line[bytes.size() % line.size()]));
  return bytes;
}

// Bytes Brotli cannot shrink, so the compressed stream is longer than one
// 4,096-byte input window too.
std::vector<std::uint8_t> noise_of(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // A xorshift generator with a fixed seed, so the noise is the same on every run. Each byte takes
  // the low eight bits of the state.
  std::uint32_t state = 2463534242u;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& plain) {
  auto compressed = tools::brotli_compress(plain);
  EXPECT_TRUE(compressed.ok());
  return compressed.value();
}

struct RoundTrip {
  const char* name;
  std::vector<std::uint8_t> plain;
};

TEST(BrotliDecode, RoundTripsAcrossWindowBoundaries) {
  // Sizes 4095, 4096 and 4097 sit on either side of one 4,096-byte window, and the empty input
  // must decode to an empty result.
  const std::vector<RoundTrip> cases = {
      {"empty", {}},
      {"one byte", {'x'}},
      {"one byte short of a window", text_of(4095)},
      {"exactly a window", text_of(4096)},
      {"one byte past a window", text_of(4097)},
      {"a large bundle", text_of(300'000)},
      {"incompressible, many input windows", noise_of(20'000)},
  };
  for (const RoundTrip& c : cases) {
    const auto decoded = brotli_decode(compress(c.plain));
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().message;
    EXPECT_EQ(decoded.value(), c.plain) << c.name;
  }
}

struct BadStream {
  const char* name;
  std::vector<std::uint8_t> bytes;
  DecodeError expected;
};

TEST(BrotliDecode, ReportsStreamsThatDoNotDecode) {
  const auto good = compress(text_of(10'000));
  // Half a stream must read as truncated. A valid stream plus one zero byte must be reported as
  // trailing data rather than as corrupt.
  auto truncated = good;
  truncated.resize(good.size() / 2);
  auto trailing = good;
  trailing.push_back(0);
  const std::vector<BadStream> cases = {
      {"no bytes at all", {}, DecodeError::truncated},
      {"cut in half", truncated, DecodeError::truncated},
      {"a byte after the end", trailing, DecodeError::trailing_data},
      {"not Brotli", {'<', 'h', 't', 'm', 'l', '>'}, DecodeError::corrupt},
  };
  for (const BadStream& c : cases) {
    const auto decoded = brotli_decode(c.bytes);
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_EQ(decoded.error().code, c.expected) << c.name << ": " << decoded.error().message;
  }
}

}  // namespace
}  // namespace tallyvane::core
