/*
 * Checks the web UI compiled into the host against the build's files on disk. Every built file
 * must be embedded with identical bytes, the three known paths must be served with status 200 and
 * their content types, and the table must hold exactly one script hash equal to the CSP source of
 * the script bundle. A last test fixes the CSP hash format on the input "abc".
 */
#include "core/embedded_assets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "asset_packer.h"
#include "core/asset_serving.h"

namespace tallyvane::core {
namespace {

// The web UI as built on disk when the host was built.
std::map<std::string, std::vector<std::uint8_t>> dist_files() {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  auto files = tools::read_dist(TALLYVANE_DIST_DIR);
  EXPECT_TRUE(files.ok()) << files.error().message;
  std::map<std::string, std::vector<std::uint8_t>> by_key;
  for (auto& file : files.value()) by_key[file.key] = std::move(file.plain);
  return by_key;
}

TEST(EmbeddedAssets, CarryEveryBuiltFileByteForByte) {
  const AssetTable table = embedded_asset_table();
  const auto expected = dist_files();
  // Equal counts plus a hit for every disk key together mean the table holds no extra asset
  // either.
  ASSERT_EQ(table.list_assets().size(), expected.size());
  for (const auto& [key, plain] : expected) {
    const auto embedded = table.lookup_asset(key);
    ASSERT_TRUE(embedded.has_value()) << key;
    EXPECT_EQ(*embedded, plain) << key;
  }
}

TEST(EmbeddedAssets, ServeTheThreeFilesWithTheirTypes) {
  const AssetTable table = embedded_asset_table();
  const struct {
    const char* path;
    const char* content_type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-mCq3Seuf.js", "text/javascript"},
      {"/assets/index-U9HKmi3O.css", "text/css"},
  };
  for (const auto& c : cases) {
    // Each request is a full URL: the page origin followed by the path.
    const auto response = serve_asset_request(table, std::string(page_origin) + c.path);
    EXPECT_EQ(response.status, 200) << c.path;
    // The test takes the header at index 1 to be the content type.
    EXPECT_EQ(response.headers.at(1).second, c.content_type) << c.path;
  }
}

TEST(EmbeddedAssets, GlobalHashIsTheScriptBundlesSha256) {
  const AssetTable table = embedded_asset_table();
  const auto bundle = dist_files().at("/assets/index-mCq3Seuf.js");
  ASSERT_EQ(table.global_hashes.size(), 1u);
  EXPECT_EQ(table.global_hashes[0].kind, CspHashKind::script);
  EXPECT_EQ(table.global_hashes[0].source, tools::csp_hash_source(bundle).value());
  // 53 characters: the two quotes, the 7 of "sha256-", and 44 Base64 characters for a 32-byte
  // digest.
  EXPECT_EQ(table.global_hashes[0].source.size(), 53u);
  // No per-page hashes: both the entries and their displacement table must be empty.
  EXPECT_TRUE(table.page_hashes.entries.empty());
  EXPECT_TRUE(table.page_hashes.displacements.empty());
}

TEST(CspHashSource, IsQuotedBase64OfTheSha256Digest) {
  const std::string abc = "abc";
  EXPECT_EQ(tools::csp_hash_source(std::vector<std::uint8_t>(abc.begin(), abc.end())).value(),
            "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

}  // namespace
}  // namespace tallyvane::core
