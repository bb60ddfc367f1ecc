/*
 * Turns a URL on the web UI scheme into a response from the embedded asset table.
 * serve_asset_request calls resolve_asset, which normalises the URL with request_path, tries four
 * table keys built by asset_key, decodes the first entry whose Brotli stream decodes and picks a
 * content type. A failure becomes a 500 carrying the error text.
 */
#include "core/asset_serving.h"

#include <array>

#include "core/brotli_decode.h"
#include "core/content_type.h"
#include "core/utf8.h"

namespace tallyvane::core {
namespace {

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<std::uint8_t> as_bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

std::string request_path(std::string_view url, std::string_view origin) {
  url = url.substr(0, url.find_first_of("?#"));
  // A URL outside the origin leaves an empty path, which then resolves as index.html.
  std::string_view path = url.starts_with(origin) ? url.substr(origin.size()) : std::string_view{};
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string asset_key(std::string_view text) {
  std::string key;
  std::size_t start = 0;
  // The <= lets the last component, which has no separator after it, be taken; end is clamped to
  // the size, so start then passes the size and ends the loop. Example: "a//./b" gives "/a/b".
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
    const std::string_view component = text.substr(start, end - start);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

Result<ResolvedAsset, AssetError> resolve_asset(const AssetTable& table, std::string_view url,
                                                std::string_view origin) {
  const std::string p = request_path(url, origin);
  // For p "docs" the keys tried are "/docs", "/docs.html", "/docs/index.html" and "/index.html";
  // the last makes any unmatched path fall back to the page document.
  const std::array<std::string, 4> candidates = {
      asset_key(p), asset_key(p + ".html"), asset_key(p + "/index.html"), asset_key("index.html")};
  for (const std::string& candidate : candidates) {
    const AssetEntry* entry = table.files.find_entry(candidate);
    if (entry == nullptr) continue;
    auto decoded = brotli_decode(entry->value);
    if (!decoded) continue;  // a stream that does not decode counts as absent
    std::vector<std::uint8_t> bytes = std::move(decoded).value();

    if (entry->key.ends_with(".html")) bytes = as_bytes(utf8_lossy(as_text(bytes)));
    // The type comes from the requested path, not the matched key: when the sniff finds no HTML, p
    // "docs" served from "/docs.html" has no dot, misses the extension table and gets text/html.
    const std::string_view type = choose_content_type(p, as_text(bytes));
    return ResolvedAsset{entry->key, std::move(bytes), type};
  }
  return fail(AssetError::not_found, "asset not found: " + p);
}

AssetResponse serve_asset_request(const AssetTable& table, std::string_view url,
                                  std::string_view origin) {
  auto resolved = resolve_asset(table, url, origin);
  // Both answers carry the origin as Access-Control-Allow-Origin; the only failure resolve_asset
  // returns is not_found, which goes out as 500 with its message as plain text.
  if (!resolved) {
    return {500,
            {{"Access-Control-Allow-Origin", std::string(origin)}, {"Content-Type", "text/plain"}},
            as_bytes(resolved.error().message)};
  }
  ResolvedAsset& asset = resolved.value();
  return {200,
          {{"Access-Control-Allow-Origin", std::string(origin)},
           {"Content-Type", std::string(asset.content_type)}},
          std::move(asset.bytes)};
}

}  // namespace tallyvane::core
