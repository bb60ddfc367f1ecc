#pragma once

#include <string>
#include <string_view>

namespace tallyvane::core {

// Replaces each maximal ill-formed subsequence with U+FFFD, the way browsers
// decode, so a bad byte costs one character and never the ones after it.
std::string utf8_lossy(std::string_view bytes);

// Decodes %XX escapes; a "%" without two hex digits stays as it is. The
// bytes are taken as UTF-8, lossily.
std::string percent_decode(std::string_view text);

}  // namespace tallyvane::core
