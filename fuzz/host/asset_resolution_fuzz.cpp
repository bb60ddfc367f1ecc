// Any URL the web view may ask the webui scheme for: the answer is always a
// file of the table or the "asset not found" text, never anything else.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/asset_serving.h"
#include "core/embedded_assets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallyvane::core;
  static const AssetTable table = embedded_asset_table();
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Half the inputs as the web view sends them, half as they come.
  const std::string url = size > 0 && data[0] % 2 == 0
                              ? std::string(page_origin) + std::string(input)
                              : std::string(input);
  const AssetResponse response = serve_asset_request(table, url);
  if (response.status == 200) {
    const auto resolved = resolve_asset(table, url);
    if (!resolved.ok() || table.files.find(resolved.value().key) == nullptr) __builtin_trap();
    if (resolved.value().bytes != response.body) __builtin_trap();
  } else if (response.status != 500) {
    __builtin_trap();
  }
  (void)asset_key(input);
  return 0;
}
