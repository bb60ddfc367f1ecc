#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/asset_table.h"
#include "core/perfect_hash.h"
#include "core/result.h"

namespace tallyvane::tools {

struct SourceFile {
  std::string key;  // absolute URL path, "/index.html"
  std::vector<std::uint8_t> plain;
};

struct PackedEntry {
  std::string key;
  std::vector<std::uint8_t> compressed;
};

// The table's content before it becomes C++ source.
struct PackedAssets {
  std::uint64_t hash_key = 0;
  std::vector<core::Displacement> displacements;
  std::vector<PackedEntry> entries;        // in slot order
  std::vector<std::string> script_hashes;  // hash sources of the script files
  std::uint64_t page_hash_key = 0;         // the per-page hash map is empty
};

enum class PackError { unreadable, empty, duplicate_key, no_layout, compression, digest };

// Every regular file below `dir`, keyed by "/" and its relative path.
Result<std::vector<SourceFile>, PackError> read_dist(const std::filesystem::path& dir);

Result<std::vector<std::uint8_t>, PackError> brotli_compress(std::span<const std::uint8_t> plain);

// 'sha256-<base64 of the digest>', quotes included.
Result<std::string, PackError> csp_hash_source(std::span<const std::uint8_t> plain);

Result<PackedAssets, PackError> pack_assets(const std::vector<SourceFile>& files);

// An AssetTable that borrows from `packed`, which must outlive it.
core::AssetTable table_view(const PackedAssets& packed);

// The generated translation unit that defines core::embedded_asset_table().
std::string generate_asset_source(const PackedAssets& packed);

}  // namespace tallyvane::tools
