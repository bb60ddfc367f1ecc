#pragma once

#include <cstdint>
#include <string_view>

namespace tallyvane::core {

// The two 64-bit output words of the 128-bit form, in output order.
struct SipHash128 {
  std::uint64_t h1;
  std::uint64_t h2;
};

// SipHash-1-3 with key (k0, k1); k0 is the first key word (bytes 0..7 of the
// key, little endian).
SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data);
std::uint64_t siphash13_64(std::uint64_t k0, std::uint64_t k1, std::string_view data);

}  // namespace tallyvane::core
