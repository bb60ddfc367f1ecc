#include "text.h"

namespace tallyvane::backend {

std::string trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  auto start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return "";
  auto end = text.find_last_not_of(blanks);
  return std::string(text.substr(start, end - start + 1));
}

}  // namespace tallyvane::backend
