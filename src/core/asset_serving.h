#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/asset_table.h"
#include "core/result.h"

namespace tallyvane::core {

// The page origin: the web view serves the custom scheme under its own name.
inline constexpr std::string_view page_origin = "webui://localhost";

enum class AssetError { not_found };

struct ResolvedAsset {
  std::string_view key;  // the table key that answered
  std::vector<std::uint8_t> bytes;
  std::string_view content_type;
};

struct AssetResponse {
  int status;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::vector<std::uint8_t> body;
};

// The request path as the lookup sees it: cut at "?" or "#", origin and one
// trailing "/" removed, percent-decoded, leading "/" removed, "" meaning
// "index.html".
std::string request_path(std::string_view url, std::string_view origin);

// "/" first, "/" and "\" both separate, empty and "." components vanish,
// ".." stays (the table has no such key, so it cannot climb anywhere).
std::string asset_key(std::string_view text);

// Finds the file for a request URL: the path, then with ".html", then with
// "/index.html", then the page document.
Result<ResolvedAsset, AssetError> resolve_asset(const AssetTable& table, std::string_view url,
                                                std::string_view origin = page_origin);

// The complete answer to one request on the web UI scheme.
AssetResponse serve_asset_request(const AssetTable& table, std::string_view url,
                                  std::string_view origin = page_origin);

}  // namespace tallyvane::core
