/*
 * Reads the embedded asset table, decoding one stored file on demand and gathering the
 * content-security hashes that a page needs.
 */
#include "core/asset_table.h"

#include "core/brotli_decode.h"

namespace tallyvane::core {

std::optional<std::vector<std::uint8_t>> AssetTable::lookup_asset(std::string_view path) const {
  const auto* compressed = files.find(path);
  if (compressed == nullptr) return std::nullopt;
  auto decoded = brotli_decode(*compressed);
  if (!decoded) return std::nullopt;
  return std::move(decoded).value();
}

std::vector<CspHash> AssetTable::csp_hashes_for(std::string_view page_key) const {
  // The global hashes come first, followed by any that the page's own key adds; an unknown key
  // yields just the global list.
  std::vector<CspHash> hashes = global_hashes;
  if (const auto* own = page_hashes.find(page_key)) {
    hashes.insert(hashes.end(), own->begin(), own->end());
  }
  return hashes;
}

}  // namespace tallyvane::core
