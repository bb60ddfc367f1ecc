// The JSON body checks on arbitrary text: an accepted body nests at most
// the allowed depth and holds no NUL in any key or string, whichever JSON
// flavour reads it, and both flavours agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "body_json.h"
#include "fuzz_check.h"
#include "json_depth.h"

using namespace tallyvane::backend;

namespace {

template <class Json>
int depth_of(const Json& value) {
  int deepest = 0;
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value) deepest = std::max(deepest, depth_of(item));
    return deepest + 1;
  }
  return 0;
}

template <class Json>
bool clean(const Json& value) {
  if (value.is_string()) return value.template get<std::string>().find('\0') == std::string::npos;
  if (value.is_object()) {
    for (const auto& item : value.items()) {
      if (item.key().find('\0') != std::string::npos || !clean(item.value())) return false;
    }
  }
  if (value.is_array()) {
    for (const auto& item : value) {
      if (!clean(item)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto plain = parse_json_body<nlohmann::json>(text);
  auto ordered = parse_json_body<nlohmann::ordered_json>(text);
  FUZZ_CHECK(plain.ok() == ordered.ok());
  if (!plain) {
    FUZZ_CHECK(plain.error() == ordered.error());
    return 0;
  }
  FUZZ_CHECK(json_depth_at_most(text));
  FUZZ_CHECK(depth_of(*plain) <= max_json_depth);
  FUZZ_CHECK(clean(*plain) && clean(*ordered));
  return 0;
}
