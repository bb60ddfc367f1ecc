#include "body_json.h"

#include "json_depth.h"

namespace tallyvane::backend {
namespace {

// Depth is bounded before this runs, so recursion is safe.
template <class Json>
bool holds_nul(const Json& value) {
  if (value.is_string())
    return value.template get_ref<const typename Json::string_t&>().find('\0') != std::string::npos;
  if (value.is_array()) {
    for (const auto& item : value) {
      if (holds_nul(item)) return true;
    }
  }
  if (value.is_object()) {
    for (const auto& item : value.items()) {
      if (item.key().find('\0') != std::string::npos || holds_nul(item.value())) return true;
    }
  }
  return false;
}

}  // namespace

template <class Json>
Result<Json, BodyFault> parse_json_body(std::string_view text) {
  // JSON has no raw NUL byte anywhere; the parser would take one as the end
  // of the text and ignore whatever follows it.
  if (text.find('\0') != std::string_view::npos) return fail(BodyFault::malformed);
  if (!json_depth_at_most(text)) return fail(BodyFault::too_deep);
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return fail(BodyFault::malformed);
  if (holds_nul(parsed)) return fail(BodyFault::nul_character);
  return parsed;
}

template Result<nlohmann::json, BodyFault> parse_json_body<nlohmann::json>(std::string_view);
template Result<nlohmann::ordered_json, BodyFault> parse_json_body<nlohmann::ordered_json>(
    std::string_view);

}  // namespace tallyvane::backend
