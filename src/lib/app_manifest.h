#pragma once

#include <stdexcept>
#include <string>

#include "core/asset_table.h"
#include "shell/app_manifest.h"

namespace tallyvane::lib {

// A constant of the manifest that did not convert; it names where.
class ManifestError : public std::runtime_error {
 public:
  ManifestError(const std::string& what, const char* file = __builtin_FILE(),
                unsigned line = __builtin_LINE())
      : std::runtime_error(what), file_(file), line_(line) {}
  const char* file() const { return file_; }
  unsigned line() const { return line_; }

 private:
  const char* file_;
  unsigned line_;
};

// The whole manifest from constants compiled into the host; it takes over the
// asset table. Throws ManifestError if a constant fails to convert.
shell::AppManifest build_app_manifest(core::AssetTable assets);

}  // namespace tallyvane::lib
