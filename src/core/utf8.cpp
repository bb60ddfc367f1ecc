/*
 * Checks UTF-8 one sequence at a time and builds lossy decoding and percent decoding on that
 * check. utf8_sequence_length classifies the lead byte and narrows the range of the second byte
 * where the lead could start an overlong form, a surrogate or a code point above U+10FFFF. It
 * reports a bad prefix as a negative length. utf8_lossy steps through the input by these lengths,
 * and percent_decode feeds its raw bytes to utf8_lossy.
 */
#include "core/utf8.h"

#include <optional>

namespace tallyvane::core {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::optional<unsigned char> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

int utf8_sequence_length(std::string_view s) {
  // Reads s[0] unchecked; callers pass non-empty text.
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    // Stray continuation bytes, the overlong leads 0xC0 and 0xC1, and 0xF5 to 0xFF each count as
    // one bad byte.
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // A sequence cut off by the end counts as one bad prefix: "\xE2\x82" at the end gives -2, so a
    // single U+FFFD replaces both bytes.
    if (static_cast<std::size_t>(i) >= s.size()) return -i;
    const auto c = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    const bool fits = i == 1 ? (c >= low && c <= high) : is_continuation(c);
    // "\xE0\x80" fails at i = 1 because 0x80 is below 0xA0, so only the lead is replaced, and 0x80
    // is then judged on its own.
    if (!fits) return -i;
  }
  return length;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int length = utf8_sequence_length(bytes.substr(i));
    if (length > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
    } else {
      out.append(replacement);
      // A negative length is at least 1 byte, so the loop always advances.
      i += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Requires two characters after the "%"; "%4" at the end is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hex_value(text[i + 1]);
      const auto low = hex_value(text[i + 2]);
      if (high && low) {
        // An escape may yield a byte that is not valid UTF-8, such as "%FF"; utf8_lossy then
        // replaces it.
        bytes.push_back(static_cast<char>((*high << 4) | *low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return utf8_lossy(bytes);
}

}  // namespace tallyvane::core
