// Serving cost per request: lookup, Brotli decode and the response, as the
// web view's request callback pays it; beside it the Brotli library's own
// one-shot decode of the same bytes, so the serving path's overhead shows
// as one ratio per file.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// The library's one-shot call on the table's own compressed bytes, into a
// buffer made once: the floor for any serving path.
void brotli_one_shot(benchmark::State& state, const std::string& key) {
  const auto table = tallyvane::core::embedded_asset_table();
  const auto* entry = table.files.find_entry(key);
  const std::size_t plain_size =
      table.lookup_asset(key).value_or(std::vector<std::uint8_t>{}).size();
  if (entry == nullptr || plain_size == 0) {
    state.SkipWithError("no such asset");
    return;
  }
  std::vector<std::uint8_t> plain(plain_size);
  for (auto _ : state) {
    std::size_t decoded = plain.size();
    const auto result =
        BrotliDecoderDecompress(entry->value.size(), entry->value.data(), &decoded, plain.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != plain_size) {
      state.SkipWithError("the library could not decode the asset");
      return;
    }
    benchmark::DoNotOptimize(plain.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(plain_size * state.iterations()));
}

// Prints as usual and keeps each run's speed for the comparison at the end.
class SpeedKeeper : public benchmark::ConsoleReporter {
 public:
  // The library's own look: colours on a terminal only, counters inline.
  SpeedKeeper() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto speed = run.counters.find("bytes_per_second");
      if (speed != run.counters.end() && !run.error_occurred) {
        speeds[run.benchmark_name()] = speed->second.value;
      }
    }
  }
  std::map<std::string, double> speeds;
};

}  // namespace

BENCHMARK_CAPTURE(serve, index_html, std::string("/index.html"));
BENCHMARK_CAPTURE(serve, script_bundle, std::string("/assets/index-mCq3Seuf.js"));
BENCHMARK_CAPTURE(lookup, index_html, std::string("/index.html"));
BENCHMARK_CAPTURE(lookup, script_bundle, std::string("/assets/index-mCq3Seuf.js"));
BENCHMARK_CAPTURE(brotli_one_shot, index_html, std::string("/index.html"));
BENCHMARK_CAPTURE(brotli_one_shot, script_bundle, std::string("/assets/index-mCq3Seuf.js"));

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SpeedKeeper reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nserving against the library's one-shot decode of the same bytes, this run:\n");
  for (const char* file : {"index_html", "script_bundle"}) {
    const auto served = reporter.speeds.find(std::string("serve/") + file);
    const auto floor = reporter.speeds.find(std::string("brotli_one_shot/") + file);
    if (served == reporter.speeds.end() || floor == reporter.speeds.end()) continue;
    std::printf("  %-13s serving %8.1f MB/s, one-shot decode %8.1f MB/s, ratio %.2f\n", file,
                served->second / 1e6, floor->second / 1e6, served->second / floor->second);
  }
  return 0;
}
