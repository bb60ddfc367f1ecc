#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/perfect_hash.h"

namespace tallyvane::core {

enum class CspHashKind { script, style };

// A content-security hash source such as 'sha256-…'.
struct CspHash {
  CspHashKind kind;
  std::string_view source;
};

// Key (absolute URL path) and the file's Brotli-compressed bytes.
using AssetEntry = PerfectHashEntry<std::span<const std::uint8_t>>;

// The web UI carried inside the program. The bytes and texts it points at are
// constants of the program image (or, in tests, storage that outlives it).
struct AssetTable {
  PerfectHashMap<std::span<const std::uint8_t>> files;
  std::vector<CspHash> global_hashes;
  PerfectHashMap<std::vector<CspHash>> page_hashes;

  // Decoded afresh on every call; a stream that does not decode counts as
  // absent.
  std::optional<std::vector<std::uint8_t>> lookup_asset(std::string_view path) const;
  std::span<const AssetEntry> list_assets() const { return files.entries; }
  std::vector<CspHash> csp_hashes_for(std::string_view page_key) const;
  // Embedded files need no set-up once the window loop is ready.
  void setup_assets() const {}
};

}  // namespace tallyvane::core
