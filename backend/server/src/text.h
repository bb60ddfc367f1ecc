// Small text helpers shared by the request parsers and the settings reader.
#pragma once

#include <string>
#include <string_view>

namespace tallyvane::backend {

// `text` without the blanks (space, tab, CR, LF) at either end.
std::string trim(std::string_view text);

}  // namespace tallyvane::backend
