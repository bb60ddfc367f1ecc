#include "sqlstate.h"

#include <array>

namespace tallyvane::backend {

bool transient_sqlstate(std::string_view code) {
  static constexpr std::array<std::string_view, 2> classes{
      "53",  // insufficient resources: disk full, out of memory, too many connections
      "08",  // connection exception
  };
  static constexpr std::array<std::string_view, 4> codes{
      "57P01",  // admin_shutdown
      "57P02",  // crash_shutdown
      "57P03",  // cannot_connect_now (starting up)
      "57014",  // query_canceled (the statement timeout)
  };
  if (code.size() != 5) return false;
  if (conflict_sqlstate(code)) return true;
  for (auto prefix : classes) {
    if (code.substr(0, 2) == prefix) return true;
  }
  for (auto known : codes) {
    if (code == known) return true;
  }
  return false;
}

bool conflict_sqlstate(std::string_view code) {
  return code == "40001" || code == "40P01";  // serialization_failure, deadlock_detected
}

bool session_ended_sqlstate(std::string_view code) {
  return code.size() == 5 && code.substr(0, 4) == "57P0";
}

}  // namespace tallyvane::backend
