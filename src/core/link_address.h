#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tallyvane::core {

// Longer addresses are refused: 8 KiB is what common web servers take in a
// request line, and no link this app shows comes near it.
inline constexpr std::size_t max_link_length = 8 * 1024;

// The address to hand the system's handler for a link a page asks to open,
// with its scheme in lower case; none when it is not a well-formed address:
// over the length, not UTF-8, holding a control, space or format character,
// an http(s) address without a valid host or with user information before
// it, or a mailto address with a parameter other than to, cc, bcc, subject
// and body, read before and after decoding (mail programs attach files named
// by "attach", "attachment" and the like). Whether the scheme may be opened
// at all is the opener scope's to say.
std::optional<std::string> openable_link(std::string_view url);

}  // namespace tallyvane::core
