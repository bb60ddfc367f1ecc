#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace tallyvane::core {

enum class DecodeError { corrupt, truncated, trailing_data, out_of_memory };

// Streams through 4,096-byte input and output windows into a buffer that
// starts at the compressed size and grows as needed.
Result<std::vector<std::uint8_t>, DecodeError> brotli_decode(
    std::span<const std::uint8_t> compressed);

}  // namespace tallyvane::core
