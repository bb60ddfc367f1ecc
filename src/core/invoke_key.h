#pragma once

#include <string>

namespace tallyvane::core {

inline constexpr std::size_t invoke_key_bytes = 16;

// The per-run key of the page bridge: Z85 of 16 bytes from the operating
// system's random source, 20 characters. Throws when the source fails.
std::string make_invoke_key();

}  // namespace tallyvane::core
