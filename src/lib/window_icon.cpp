#include "lib/window_icon.h"

#include <array>
#include <cstdint>

namespace tallyvane::lib {
namespace {

constexpr std::uint32_t side = 16;

// A teal tile with three rising white bars; drawn at compile time so the
// pixels are a constant of the program image.
constexpr std::array<std::uint8_t, side * side * 4> draw_icon() {
  std::array<std::uint8_t, side * side * 4> pixels{};
  constexpr std::uint32_t bar_left[] = {3, 7, 11};
  constexpr std::uint32_t bar_top[] = {9, 6, 3};
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const bool corner = (x == 0 || x == side - 1) && (y == 0 || y == side - 1);
      bool bar = false;
      for (int i = 0; i < 3; ++i) {
        bar = bar || (x >= bar_left[i] && x < bar_left[i] + 2 && y >= bar_top[i] && y < 13);
      }
      std::uint8_t* pixel = &pixels[(y * side + x) * 4];
      if (corner) continue;  // transparent
      pixel[0] = bar ? 0xff : 0x0f;
      pixel[1] = bar ? 0xff : 0x76;
      pixel[2] = bar ? 0xff : 0x6e;
      pixel[3] = 0xff;
    }
  }
  return pixels;
}

constexpr std::array<std::uint8_t, side* side* 4> icon_pixels = draw_icon();

}  // namespace

shell::WindowIcon default_window_icon() { return {icon_pixels, side, side}; }

}  // namespace tallyvane::lib
