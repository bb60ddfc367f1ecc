#pragma once

#include <optional>
#include <regex>
#include <string>

namespace tallyvane::shell::fixtures {

// This run's invoke key, read back from the bridge script the host rendered;
// none when the script holds no key.
inline std::optional<std::string> key_in_bridge(const std::string& bridge) {
  std::smatch found;
  if (!std::regex_search(bridge, found, std::regex("const invokeKey = \"([^\"]+)\";"))) {
    return std::nullopt;
  }
  return found[1].str();
}

}  // namespace tallyvane::shell::fixtures
