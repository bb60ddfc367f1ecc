// Serving cost per request: lookup, Brotli decode and the response, as the
// web view's request callback pays it.
#include <benchmark/benchmark.h>

#include <string>

#include "core/asset_serving.h"
#include "core/embedded_assets.h"

namespace {

using tallyvane::core::page_origin;

void serve(benchmark::State& state, const std::string& path) {
  const auto table = tallyvane::core::embedded_asset_table();
  const std::string url = std::string(page_origin) + path;
  std::size_t plain_bytes = 0;
  for (auto _ : state) {
    auto response = tallyvane::core::serve_asset_request(table, url);
    plain_bytes = response.body.size();
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(plain_bytes * state.iterations()));
  state.counters["plain_bytes"] = static_cast<double>(plain_bytes);
}

void lookup(benchmark::State& state, const std::string& key) {
  const auto table = tallyvane::core::embedded_asset_table();
  std::size_t plain_bytes = 0;
  for (auto _ : state) {
    auto bytes = table.lookup_asset(key);
    plain_bytes = bytes ? bytes->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(plain_bytes * state.iterations()));
}

}  // namespace

BENCHMARK_CAPTURE(serve, index_html, std::string("/index.html"));
BENCHMARK_CAPTURE(serve, script_bundle, std::string("/assets/index-mCq3Seuf.js"));
BENCHMARK_CAPTURE(lookup, index_html, std::string("/index.html"));
BENCHMARK_CAPTURE(lookup, script_bundle, std::string("/assets/index-mCq3Seuf.js"));

BENCHMARK_MAIN();
