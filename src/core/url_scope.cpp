/*
 * Decides whether a URL may be opened under a scope: text that GLib does not accept as a URI is
 * refused, a denied match wins, and otherwise an allowed match is required.
 */
#include "core/url_scope.h"

#include <glib.h>

#include <algorithm>
#include <string>

namespace tallyvane::core {
namespace {

// A value that is not an object, lacks a string "url" or whose pattern fails to compile counts as
// no match, in the denied list as in the allowed one; patterns are compiled anew on each call.
bool any_url_matches(const std::vector<ScopeValue>& values, const std::string& url) {
  return std::any_of(values.begin(), values.end(), [&](const ScopeValue& value) {
    if (!value.is_object()) return false;
    const auto pattern = value.find("url");
    if (pattern == value.end() || !pattern->is_string()) return false;
    auto compiled = WildcardPattern::compile(pattern->get<std::string>());
    return compiled && compiled.value().matches(url);
  });
}

}  // namespace

bool url_in_scope(const Scope& scope, std::string_view url) {
  const std::string text(url);
  // Relaxed: a page's URL.href leaves a bare "%" as it is ("?q=50%off").
  if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr)) return false;
  // An empty allowed list admits nothing.
  return !any_url_matches(scope.denied, text) && any_url_matches(scope.allowed, text);
}

}  // namespace tallyvane::core
