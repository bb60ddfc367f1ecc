#pragma once

#include <string>
#include <string_view>

namespace tallyvane::core {

// The length of the well-formed UTF-8 sequence that `bytes` starts with, or
// that of its maximal ill-formed prefix as a negative number (at least one
// byte). `bytes` is not empty.
int utf8_sequence_length(std::string_view bytes);

// Replaces each maximal ill-formed subsequence with U+FFFD, the way browsers
// decode, so a bad byte costs one character and never the ones after it.
std::string utf8_lossy(std::string_view bytes);

// Decodes %XX escapes; a "%" without two hex digits stays as it is. The
// bytes are taken as UTF-8, lossily.
std::string percent_decode(std::string_view text);

}  // namespace tallyvane::core
