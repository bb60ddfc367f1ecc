/*
 * Checks how a packed asset table turns a request URL into a file, its bytes and its content type,
 * and how the request answer wraps that result. ServedTable packs a fixed set of sample files with
 * the same packer the build uses and hands out an AssetTable view of them. resolve_asset and
 * serve_asset_request are then called on that view. A test that needs a broken entry calls corrupt
 * before table(), so the view it resolves against already holds the bad stream. The last tests
 * check the table's listing order and how page and global CSP hashes are merged.
 */
#include "core/asset_serving.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset_packer.h"
#include "perfect_hash_search.h"

namespace tallyvane::core {
namespace {

using tools::SourceFile;

// ServesThePlainBytes compares the served bytes with this text exactly, so any change here changes
// that expectation too.
const std::string page_document =
    "<!doctype html>\n<html lang=\"en\"><head><title>Tallyvane</title></head>"
    "<body><div id=\"app\"></div></body></html>\n";

// Both helpers copy byte for byte, so strings holding raw high bytes such as 0xE9 keep them
// unchanged.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A small table packed by the same code as the build's generator.
class ServedTable {
 public:
  // A packing failure is only reported through EXPECT, so the test keeps running. packed_ holds
  // the stored entries that corrupt edits and table() views.
  explicit ServedTable(std::vector<SourceFile> files) {
    auto packed = tools::pack_assets(files);
    EXPECT_TRUE(packed.ok()) << packed.error().message;
    packed_ = std::move(packed).value();
  }

  // Replaces a file's stored stream by bytes that do not decode.
  void corrupt(std::string_view key) {
    // Every entry with that key is changed, and an absent key leaves the table as it was.
    for (auto& entry : packed_.entries) {
      if (entry.key == key) entry.compressed = {0xff, 0xff, 0xff, 0xff};
    }
  }

  // Each call builds a fresh view, and the tests take it only after any corrupt call.
  AssetTable table() const { return tools::table_view(packed_); }

 private:
  tools::PackedAssets packed_;
};

std::vector<SourceFile> site_files() {
  return {
      {"/index.html", bytes_of(page_document)},
      {"/assets/index-mCq3Seuf.js", bytes_of("import{a as b}from\"x\";console.log(b);\n")},
      {"/assets/index-U9HKmi3O.css", bytes_of(":root{color-scheme:dark}\n")},
      {"/guide.html", bytes_of("<!doctype html><title>Guide</title>")},
      {"/docs/index.html", bytes_of("<!doctype html><title>Docs</title>")},
      {"/notes.txt", bytes_of("<p>written as markup</p>")},
      {"/readme.txt", bytes_of("just words\n")},
      {"/logo.svg", bytes_of("<!-- logo --><svg xmlns=\"http://www.w3.org/2000/svg\"/>")},
      {"/favicon.ico", {0, 0, 1, 0, 1, 0, 16, 16}},
      {"/bad.html", bytes_of("caf\xE9 <b>")},
      {"/bad.txt", bytes_of("caf\xE9")},
  };
}

// served_key is the table key whose bytes answered, which differs from the URL's path whenever
// resolution falls back. name only labels failures.
struct ServeCase {
  const char* name;
  std::string url;
  std::string_view served_key;
  std::string_view content_type;
};

TEST(ResolveAsset, FindsTheFileOrFallsBackToThePage) {
  const ServedTable served(site_files());
  const AssetTable table = served.table();
  // page_origin is the scheme and host every local URL starts with. The cases append only the
  // path, and two cases use other origins to show that only this one is served.
  const std::string o(page_origin);
  // Traced examples: "/docs" has no key of its own and there is no "/docs.html", so
  // "/docs/index.html" answers. "/settings" matches nothing after either fallback and gets the
  // page document as text/html. "/notes.txt" is found, but its bytes sniff as HTML, so its type is
  // text/html rather than text/plain.
  const std::vector<ServeCase> cases = {
      {"page document", o + "/index.html", "/index.html", "text/html"},
      {"query and fragment are cut", o + "/index.html?x=1#top", "/index.html", "text/html"},
      {"fragment before query", o + "/assets/index-mCq3Seuf.js#a?b", "/assets/index-mCq3Seuf.js",
       "text/javascript"},
      {"root", o + "/", "/index.html", "text/html"},
      {"bare origin", o, "/index.html", "text/html"},
      {"script bundle", o + "/assets/index-mCq3Seuf.js", "/assets/index-mCq3Seuf.js",
       "text/javascript"},
      {"stylesheet", o + "/assets/index-U9HKmi3O.css", "/assets/index-U9HKmi3O.css", "text/css"},
      {"percent-encoded name", o + "/assets/index%2DmCq3Seuf.js", "/assets/index-mCq3Seuf.js",
       "text/javascript"},
      {"\".html\" fallback", o + "/index", "/index.html", "text/html"},
      {"\".html\" fallback of another page", o + "/guide", "/guide.html", "text/html"},
      {"\"/index.html\" fallback", o + "/docs", "/docs/index.html", "text/html"},
      {"trailing slash is dropped", o + "/docs/", "/docs/index.html", "text/html"},
      {"trailing slash on a file", o + "/assets/index-U9HKmi3O.css/", "/assets/index-U9HKmi3O.css",
       "text/css"},
      {"keys are case-sensitive", o + "/ASSETS/INDEX-MCQ3SEUF.JS", "/index.html", "text/html"},
      {"missing script answers with the page", o + "/assets/missing.js", "/index.html",
       "text/html"},
      {"directory without index", o + "/assets/", "/index.html", "text/html"},
      {"client-side route", o + "/settings", "/index.html", "text/html"},
      {"\"..\" stays a component", o + "/docs/../guide.html", "/index.html", "text/html"},
      {"\"..\" above the root", o + "/../index.html", "/index.html", "text/html"},
      {"\".\" components vanish", o + "/assets/./index-U9HKmi3O.css", "/assets/index-U9HKmi3O.css",
       "text/css"},
      {"empty components vanish", o + "//assets//index-U9HKmi3O.css", "/assets/index-U9HKmi3O.css",
       "text/css"},
      {"backslash separates", o + "/assets\\index-U9HKmi3O.css", "/assets/index-U9HKmi3O.css",
       "text/css"},
      {"encoded backslash separates", o + "/assets%5Cindex-mCq3Seuf.js",
       "/assets/index-mCq3Seuf.js", "text/javascript"},
      {"another origin gives the empty path", "https://example.com/assets/index-mCq3Seuf.js",
       "/index.html", "text/html"},
      {"the http form is another origin", "http://webui.localhost/assets/index-U9HKmi3O.css",
       "/index.html", "text/html"},
      {"bytes that are not UTF-8", o + "/%FF", "/index.html", "text/html"},
      {"text file sniffed as HTML", o + "/notes.txt", "/notes.txt", "text/html"},
      {"text file with plain text", o + "/readme.txt", "/readme.txt", "text/plain"},
      {"svg by its extension only", o + "/logo.svg", "/logo.svg", "image/svg+xml"},
      {"binary file by its extension", o + "/favicon.ico", "/favicon.ico",
       "image/vnd.microsoft.icon"},
  };
  // The ASSERT on ok stops the whole test at the first case that fails to resolve, because every
  // case here is expected to succeed, missing files included.
  for (const ServeCase& c : cases) {
    const auto resolved = resolve_asset(table, c.url);
    ASSERT_TRUE(resolved.ok()) << c.name << ": " << resolved.error().message;
    EXPECT_EQ(resolved.value().key, c.served_key) << c.name;
    EXPECT_EQ(resolved.value().content_type, c.content_type) << c.name;
  }
}

TEST(ResolveAsset, ServesThePlainBytes) {
  const ServedTable served(site_files());
  const auto resolved = resolve_asset(served.table(), "webui://localhost/index.html");
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(text_of(resolved.value().bytes), page_document);
}

TEST(ResolveAsset, OnlyPagesPassThroughLossyUtf8) {
  const ServedTable served(site_files());
  const AssetTable table = served.table();
  const auto page = resolve_asset(table, "webui://localhost/bad.html");
  const auto text = resolve_asset(table, "webui://localhost/bad.txt");
  ASSERT_TRUE(page.ok() && text.ok());
  // Only the .html file has its invalid byte replaced by the UTF-8 replacement character EF BF BD.
  // The .txt file keeps its raw 0xE9, so the lossy pass depends on the page type, not on the
  // bytes.
  EXPECT_EQ(text_of(page.value().bytes), "caf\xEF\xBF\xBD <b>");
  EXPECT_EQ(text_of(text.value().bytes), "caf\xE9");
}

TEST(ResolveAsset, CorruptStreamCountsAsAbsent) {
  ServedTable served(site_files());
  served.corrupt("/assets/index-mCq3Seuf.js");
  served.corrupt("/guide.html");
  const AssetTable table = served.table();

  // A stream that fails to decode is treated as a missing file. The script URL falls back to the
  // page, "/guide" no longer finds "/guide.html" through its .html fallback, and lookup_asset
  // itself returns no value.
  const auto script = resolve_asset(table, "webui://localhost/assets/index-mCq3Seuf.js");
  ASSERT_TRUE(script.ok());
  EXPECT_EQ(script.value().key, "/index.html");
  EXPECT_EQ(script.value().content_type, "text/html");

  const auto guide = resolve_asset(table, "webui://localhost/guide");
  ASSERT_TRUE(guide.ok());
  EXPECT_EQ(guide.value().key, "/index.html");
  EXPECT_FALSE(table.lookup_asset("/guide.html").has_value());
}

// Returns the first header with that exact name. "(absent)" lets an assertion tell a missing
// header from an empty value.
std::string header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "(absent)";
}

TEST(ServeAssetRequest, AnswersWithStatusTwoHeadersAndBody) {
  const ServedTable served(site_files());
  const auto response =
      serve_asset_request(served.table(), "webui://localhost/assets/index-U9HKmi3O.css");
  EXPECT_EQ(response.status, 200);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Headers are compared as an ordered vector, so both their order and the absence of any third
  // header, the CSP one included, are part of the expectation.
  EXPECT_EQ(response.headers, (Headers{{"Access-Control-Allow-Origin", "webui://localhost"},
                                       {"Content-Type", "text/css"}}));
  EXPECT_EQ(text_of(response.body), ":root{color-scheme:dark}\n");
  EXPECT_EQ(header(response, "Content-Security-Policy"), "(absent)");
}

TEST(ServeAssetRequest, CorruptPageDocumentGivesTheErrorAnswer) {
  ServedTable served(site_files());
  served.corrupt("/index.html");
  const AssetTable table = served.table();
  using Headers = std::vector<std::pair<std::string, std::string>>;

  const struct {
    const char* name;
    std::string url;
    std::string body;
  } cases[] = {
      {"a missing path", "webui://localhost/settings/", "asset not found: settings"},
      {"the root", "webui://localhost/", "asset not found: index.html"},
      {"a decoded path", "webui://localhost/a%20b", "asset not found: a b"},
  };
  // With the page document corrupt, the fallback itself fails, so every missing path becomes a 500
  // with a plain-text body. The body names the path after percent-decoding and without its leading
  // slash, and the root names index.html because that is where it resolves.
  for (const auto& c : cases) {
    const auto response = serve_asset_request(table, c.url);
    EXPECT_EQ(response.status, 500) << c.name;
    EXPECT_EQ(response.headers, (Headers{{"Access-Control-Allow-Origin", "webui://localhost"},
                                         {"Content-Type", "text/plain"}}))
        << c.name;
    EXPECT_EQ(text_of(response.body), c.body) << c.name;
  }
  // Files other than the page are still served.
  EXPECT_EQ(serve_asset_request(table, "webui://localhost/readme.txt").status, 200);
}

TEST(AssetTable, ListsEntriesInSlotOrderStillCompressed) {
  const ServedTable served(site_files());
  const AssetTable table = served.table();
  const auto listed = table.list_assets();
  // The list holds one entry per packed file, eleven here, and each entry's index must equal the
  // slot the perfect hash gives its key.
  ASSERT_EQ(listed.size(), site_files().size());
  for (std::size_t slot = 0; slot < listed.size(); ++slot) {
    const auto expected_slot = perfect_hash_slot(table.files.hash_key, table.files.displacements,
                                                 listed.size(), listed[slot].key);
    EXPECT_EQ(expected_slot, slot) << listed[slot].key;
    const auto plain = table.lookup_asset(listed[slot].key);
    ASSERT_TRUE(plain.has_value()) << listed[slot].key;
    // The listed value must differ from the decoded bytes, which shows that list_assets returns
    // the stored compressed stream.
    EXPECT_NE(std::vector<std::uint8_t>(listed[slot].value.begin(), listed[slot].value.end()),
              *plain)
        << listed[slot].key << " is listed decoded";
  }
}

TEST(AssetTable, CspHashesArePageHashesAfterGlobalOnes) {
  AssetTable table;
  table.global_hashes = {{CspHashKind::script, "'sha256-global'"}};
  const std::vector<std::string> pages = {"/index.html", "/guide.html"};
  // The layout covers only the two pages. slot_of_key[i] is the slot of pages[i], so each entry is
  // written where csp_hashes_for will look for it.
  auto layout = tools::find_perfect_hash(pages, 7);
  ASSERT_TRUE(layout.ok());
  table.page_hashes.hash_key = layout.value().hash_key;
  table.page_hashes.displacements = layout.value().displacements;
  table.page_hashes.entries.resize(2);
  table.page_hashes.entries[layout.value().slot_of_key[0]] = {
      pages[0], {{CspHashKind::style, "'sha256-page'"}}};
  table.page_hashes.entries[layout.value().slot_of_key[1]] = {pages[1], {}};

  const auto sources = [&](std::string_view page) {
    std::vector<std::string_view> out;
    for (const CspHash& hash : table.csp_hashes_for(page)) out.push_back(hash.source);
    return out;
  };
  using Sources = std::vector<std::string_view>;
  // Global hashes always come first. A page with no hashes of its own, or an unknown page, gets
  // exactly the global ones.
  EXPECT_EQ(sources("/index.html"), (Sources{"'sha256-global'", "'sha256-page'"}));
  EXPECT_EQ(sources("/guide.html"), (Sources{"'sha256-global'"}));
  EXPECT_EQ(sources("/unknown.html"), (Sources{"'sha256-global'"}));
}

}  // namespace
}  // namespace tallyvane::core
