#pragma once

#include <cstdint>
#include <span>

namespace tallyvane::shell {

// Straight RGBA rows, top row first; borrowed from the program image.
struct WindowIcon {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width;
  std::uint32_t height;
};

}  // namespace tallyvane::shell
