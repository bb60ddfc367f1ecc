// A guard run before parsing request bodies: the JSON library copies and
// prints values recursively, so a body of a few hundred thousand nested
// brackets would exhaust a worker's stack.
#pragma once

#include <string_view>

namespace tallyvane::backend {

inline constexpr int max_json_depth = 64;

// Whether arrays and objects in `text` nest at most `limit` deep; brackets
// inside strings do not count. Says nothing about validity otherwise.
bool json_depth_at_most(std::string_view text, int limit = max_json_depth);

}  // namespace tallyvane::backend
