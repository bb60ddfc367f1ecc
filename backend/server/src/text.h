// Small text helpers shared by the request parsers and the settings reader.
#pragma once

#include <string>
#include <string_view>

namespace tallyvane::backend {

// `text` without the blanks (space, tab, CR, LF) at either end.
std::string trim(std::string_view text);

// `text` with every "%XY" (two hex digits) replaced by its byte; a "%" not
// followed by two hex digits stays as it is. Query strings are
// form-encoded, so there `+` stands for a blank; in a path it is itself.
std::string percent_decode(std::string_view text, bool plus_is_blank);

}  // namespace tallyvane::backend
