// Packs the built web UI into a C++ source: asset_gen <dist-dir> <output.cpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "asset_packer.h"

int main(int argc, char** argv) {
  using namespace tallyvane::tools;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <dist-dir> <output.cpp>\n", argv[0]);
    return 2;
  }
  auto files = read_dist(argv[1]);
  if (!files) {
    std::fprintf(stderr, "asset_gen: %s\n", files.error().message.c_str());
    return 1;
  }
  auto packed = pack_assets(files.value());
  if (!packed) {
    std::fprintf(stderr, "asset_gen: %s\n", packed.error().message.c_str());
    return 1;
  }
  // Written beside the target and renamed, so an interrupted run never
  // leaves half a source file that looks up to date.
  const std::filesystem::path output = argv[2];
  const std::filesystem::path partial = output.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << generate_asset_source(packed.value());
    if (!out.flush()) {
      std::fprintf(stderr, "asset_gen: cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, output, error);
  if (error) {
    std::fprintf(stderr, "asset_gen: cannot write %s: %s\n", output.c_str(),
                 error.message().c_str());
    return 1;
  }
  return 0;
}
