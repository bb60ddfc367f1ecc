/*
 * Scans the text once, counting opening brackets outside strings and failing as soon as the count
 * passes the limit; a backslash in a string skips the next character.
 */
#include "json_depth.h"

namespace tallyvane::backend {

bool json_depth_at_most(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skipping the escaped character keeps an escaped quote from ending the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace tallyvane::backend
