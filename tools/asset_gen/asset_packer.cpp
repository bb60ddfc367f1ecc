#include "asset_packer.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "perfect_hash_search.h"

namespace tallyvane::tools {
namespace {

// Fixed, so the same dist/ always gives the same table.
constexpr std::uint64_t layout_seed = 0x7461'6c6c'7976'616eULL;

bool is_script(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

// Octal escapes are at most three digits, so a following digit cannot join
// them the way it would join a hex escape.
std::string cpp_string_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f && c != '?') {
      out += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    }
  }
  return out + "\"";
}

std::string hex64(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llxULL", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

Result<std::vector<SourceFile>, PackError> read_dist(const std::filesystem::path& dir) {
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    return fail(PackError::unreadable, "not a directory: " + dir.string());
  }
  std::vector<SourceFile> files;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    if (!in) return fail(PackError::unreadable, "cannot open " + it->path().string());
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return fail(PackError::unreadable, "cannot read " + it->path().string());
    std::string key = it->path().lexically_relative(dir).generic_string();
    key.insert(key.begin(), '/');
    files.push_back({std::move(key), std::move(bytes)});
  }
  if (error)
    return fail(PackError::unreadable, "cannot list " + dir.string() + ": " + error.message());
  if (files.empty()) return fail(PackError::empty, "no files in " + dir.string());
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
  return files;
}

Result<std::vector<std::uint8_t>, PackError> brotli_compress(std::span<const std::uint8_t> plain) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
  std::size_t size = out.size();
  if (out.empty() ||
      !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             plain.size(), plain.data(), &size, out.data())) {
    return fail(PackError::compression, "Brotli compression failed");
  }
  out.resize(size);
  return out;
}

Result<std::string, PackError> csp_hash_source(std::span<const std::uint8_t> plain) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(plain.data(), plain.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) {
    return fail(PackError::digest, "SHA-256 digest failed");
  }
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
  return "'sha256-" +
         std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(length)) + "'";
}

Result<PackedAssets, PackError> pack_assets(const std::vector<SourceFile>& files) {
  std::vector<std::string> keys;
  for (const SourceFile& file : files) keys.push_back(file.key);
  auto layout = find_perfect_hash(keys, layout_seed);
  if (!layout) {
    const auto code = layout.error().code == SearchError::duplicate_key ? PackError::duplicate_key
                                                                        : PackError::no_layout;
    return fail(code, layout.error().message);
  }

  PackedAssets packed;
  packed.hash_key = layout.value().hash_key;
  packed.displacements = layout.value().displacements;
  packed.entries.resize(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto compressed = brotli_compress(files[i].plain);
    if (!compressed) return compressed.error();
    packed.entries[layout.value().slot_of_key[i]] = {files[i].key, std::move(compressed).value()};
    if (is_script(files[i].key)) {
      auto hash = csp_hash_source(files[i].plain);
      if (!hash) return hash.error();
      packed.script_hashes.push_back(std::move(hash).value());
    }
  }
  packed.page_hash_key = find_perfect_hash({}, layout_seed ^ packed.hash_key).value().hash_key;
  return packed;
}

core::AssetTable table_view(const PackedAssets& packed) {
  core::AssetTable table;
  table.files.hash_key = packed.hash_key;
  table.files.displacements = packed.displacements;
  for (const PackedEntry& entry : packed.entries) {
    table.files.entries.push_back({entry.key, entry.compressed});
  }
  for (const std::string& source : packed.script_hashes) {
    table.global_hashes.push_back({core::CspHashKind::script, source});
  }
  table.page_hashes.hash_key = packed.page_hash_key;
  return table;
}

std::string generate_asset_source(const PackedAssets& packed) {
  std::ostringstream out;
  out << "// Generated by asset_gen from the built web UI. Do not edit.\n"
         "#include <cstdint>\n\n"
         "#include \"core/embedded_assets.h\"\n\n"
         "namespace tallyvane::core {\n"
         "namespace {\n";
  for (std::size_t slot = 0; slot < packed.entries.size(); ++slot) {
    const PackedEntry& entry = packed.entries[slot];
    out << "\n// " << entry.key << "\n";
    out << "constexpr std::uint8_t slot_" << slot << "[] = {";
    for (std::size_t i = 0; i < entry.compressed.size(); ++i) {
      if (i % 16 == 0) out << "\n   ";
      char byte[8];
      std::snprintf(byte, sizeof byte, " 0x%02x,", entry.compressed[i]);
      out << byte;
    }
    out << "\n};\n";
  }
  out << "\n}  // namespace\n\n"
         "AssetTable embedded_asset_table() {\n"
         "  AssetTable table;\n"
      << "  table.files.hash_key = " << hex64(packed.hash_key) << ";\n"
      << "  table.files.displacements = {";
  for (const core::Displacement& d : packed.displacements) {
    out << "{" << d.d1 << "u, " << d.d2 << "u}, ";
  }
  out << "};\n  table.files.entries = {\n";
  for (std::size_t slot = 0; slot < packed.entries.size(); ++slot) {
    out << "      {" << cpp_string_literal(packed.entries[slot].key) << ", slot_" << slot << "},\n";
  }
  out << "  };\n  table.global_hashes = {\n";
  for (const std::string& source : packed.script_hashes) {
    out << "      {CspHashKind::script, " << cpp_string_literal(source) << "},\n";
  }
  out << "  };\n"
      << "  table.page_hashes.hash_key = " << hex64(packed.page_hash_key) << ";\n"
      << "  return table;\n}\n\n}  // namespace tallyvane::core\n";
  return out.str();
}

}  // namespace tallyvane::tools
