// Request bodies as JSON, checked before any handler reads them: nesting
// bounded (the JSON library recurses), and no NUL character in any key or
// string, because the database's text cuts a value at a NUL, so a value
// with one would be stored, compared or hashed as something else.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "result.h"

namespace tallyvane::backend {

enum class BodyFault { too_deep, malformed, nul_character };

// `Json` is nlohmann::json or nlohmann::ordered_json.
template <class Json>
Result<Json, BodyFault> parse_json_body(std::string_view text);

}  // namespace tallyvane::backend
