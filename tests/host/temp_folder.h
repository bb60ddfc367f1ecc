#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// The whole of a file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tallyvane::shell::fixtures
