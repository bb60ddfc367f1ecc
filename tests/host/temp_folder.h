#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tallyvane::shell::fixtures {

// A fresh folder under /tmp for one test, removed with all it holds.
class TempFolder {
 public:
  explicit TempFolder(std::string_view name = "tallyvane-test") {
    std::string pattern = "/tmp/" + std::string(name) + "-XXXXXX";
    if (const char* made = mkdtemp(pattern.data())) path = made;
  }
  ~TempFolder() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string file(const char* name) const { return (path / name).string(); }

  std::filesystem::path path;
};

}  // namespace tallyvane::shell::fixtures
