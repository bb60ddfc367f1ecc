/*
 * Wraps GLib's pattern matcher. compile refuses non-UTF-8 text and keeps the compiled spec in a
 * shared_ptr freed by g_pattern_spec_free, so copies of a WildcardPattern share one spec. matches
 * checks its input is UTF-8 before matching.
 */
#include "core/wildcard_pattern.h"

#include <glib.h>

namespace tallyvane::core {

Result<WildcardPattern, PatternError> WildcardPattern::compile(std::string_view pattern) {
  std::string text(pattern);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return fail(PatternError::invalid_utf8, "wildcard pattern is not UTF-8: " + text);
  }
  std::shared_ptr<GPatternSpec> spec(g_pattern_spec_new(text.c_str()), g_pattern_spec_free);
  return WildcardPattern(std::move(text), std::move(spec));
}

WildcardPattern::WildcardPattern(std::string text, std::shared_ptr<GPatternSpec> spec)
    : text_(std::move(text)), spec_(std::move(spec)) {}

bool WildcardPattern::matches(std::string_view text) const {
  // The matcher wants UTF-8; a label or address that is not cannot match.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  // Passes the length along with a NUL-terminated copy, because the GLib call takes both.
  return g_pattern_spec_match(spec_.get(), text.size(), std::string(text).c_str(), nullptr);
}

}  // namespace tallyvane::core
