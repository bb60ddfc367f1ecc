/*
 * Parses text of the form major.minor.patch with optional "-" pre-release and "+" build
 * identifiers into a SemanticVersion. It first cuts off the build part at the first "+", then the
 * pre-release part at the first "-" of what remains, then splits the core on its first two dots.
 * For example, "1.2.3-rc.1+x" yields build ["x"], pre-release ["rc", "1"] and 1, 2, 3. Any
 * rejected part gives VersionError::malformed, whose message quotes the whole input.
 */
#include "core/semantic_version.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tallyvane::core {
namespace {

// Empty text is not digits, so an empty core part such as the one in "1..3" is rejected here.
bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits, no leading zero unless it is "0".
bool read_number(std::string_view text, std::uint64_t& out) {
  // "0" passes but "01" is refused.
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // A value above the uint64 range makes from_chars report an error, so an overlong number is
  // malformed rather than wrapped.
  return error == std::errc{} && end == text.data() + text.size();
}

// Splits on dots; with numeric_rule set, an all-digit identifier may not start with "0" unless it
// is "0". Identifiers before a failing one are already appended, but the caller then discards the
// whole version.
bool read_identifiers(std::string_view text, bool numeric_rule, std::vector<std::string>& out) {
  std::size_t start = 0;
  while (true) {
    // When no dot is left, find gives npos, and min turns it into the end of the text.
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view identifier = text.substr(start, dot - start);
    // Catches a leading, trailing or doubled dot, and nothing after the "+" or "-".
    if (identifier.empty()) return false;
    const bool allowed = std::all_of(identifier.begin(), identifier.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
    if (!allowed) return false;
    if (numeric_rule && is_digits(identifier) && identifier.size() > 1 && identifier[0] == '0') {
      return false;
    }
    out.emplace_back(identifier);
    if (dot == text.size()) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<SemanticVersion, VersionError> parse_semantic_version(std::string_view text) {
  const auto malformed = [&] {
    return fail(VersionError::malformed, "not a semantic version: " + std::string(text));
  };
  SemanticVersion version;
  std::string_view rest = text;
  // Only the first "+" counts, so "1.0.0+a-b" has build identifier "a-b" and no pre-release.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    if (!read_identifiers(rest.substr(plus + 1), false, version.build)) return malformed();
    rest = rest.substr(0, plus);
  }
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    if (!read_identifiers(rest.substr(dash + 1), true, version.pre_release)) return malformed();
    rest = rest.substr(0, dash);
  }
  const std::size_t first = rest.find('.');
  const std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  // Fewer than two dots fails here; extra dots leave a "." in the patch text, which read_number
  // rejects.
  if (second == std::string_view::npos) return malformed();
  if (!read_number(rest.substr(0, first), version.major) ||
      !read_number(rest.substr(first + 1, second - first - 1), version.minor) ||
      !read_number(rest.substr(second + 1), version.patch)) {
    return malformed();
  }
  return version;
}

}  // namespace tallyvane::core
