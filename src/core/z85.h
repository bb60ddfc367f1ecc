#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallyvane::core {

// ZeroMQ's Z85: each 4 bytes, read big-endian, become 5 characters. Only
// whole groups of 4 bytes have an encoding.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace tallyvane::core
