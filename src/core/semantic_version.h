/*
 * Declares the parsed version and its parser; equality compares all five fields, build identifiers
 * included, and each vector keeps its identifiers in text order.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallyvane::core {

// major.minor.patch with optional "-pre.release" and "+build" identifiers.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;
  bool operator==(const SemanticVersion&) const = default;
};

enum class VersionError { malformed };

Result<SemanticVersion, VersionError> parse_semantic_version(std::string_view text);

}  // namespace tallyvane::core
