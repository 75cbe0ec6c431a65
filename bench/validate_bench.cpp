// Validating the generated catalog, alone and against reading it from bytes.

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_catalog.hpp"
#include "bench_main.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/validate/validate.hpp"

namespace {

using namespace velmora;

const std::string& catalog_bytes() {
  static const std::string bytes = bench::read_file(bench::catalog_path());
  return bytes;
}

const model::Velmora& parsed_catalog() {
  static const model::Velmora catalog = [] {
    auto c = model::parse_catalog_bytes(catalog_bytes());
    if (!c) {
      std::fprintf(stderr, "%s\n", c.error().text().c_str());
      std::exit(2);
    }
    return std::move(*c);
  }();
  return catalog;
}

// Every rule over the parsed catalog; reports the issues found.
void BM_ValidateCatalog(benchmark::State& state) {
  const model::Velmora& catalog = parsed_catalog();
  validate::ValidationOptions options;
  options.now = std::chrono::system_clock::now();
  std::size_t errors = 0, warnings = 0;
  for (auto _ : state) {
    auto report = validate::validate_with_options(catalog, options);
    errors = report.errors.size();
    warnings = report.warnings.size();
    benchmark::DoNotOptimize(report);
  }
  state.counters["entries"] = static_cast<double>(catalog.entries.size());
  state.counters["errors"] = static_cast<double>(errors);
  state.counters["warnings"] = static_cast<double>(warnings);
}
BENCHMARK(BM_ValidateCatalog)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading and then validating, timed apart in every iteration, so that the
// two figures come from the same moments of one run: validation's share of
// the reading time is the counter validate_over_parse.
void BM_ParseThenValidate(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& bytes = catalog_bytes();
  validate::ValidationOptions options;
  options.now = std::chrono::system_clock::now();
  double parse_s = 0, validate_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto catalog = model::parse_catalog_bytes(bytes);
    const auto t1 = Clock::now();
    if (!catalog) {
      state.SkipWithError(catalog.error().text().c_str());
      break;
    }
    auto report = validate::validate_with_options(*catalog, options);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(report);
    parse_s += std::chrono::duration<double>(t1 - t0).count();
    validate_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = parse_s / n * 1e3;
  state.counters["validate_ms"] = validate_s / n * 1e3;
  state.counters["validate_over_parse"] = validate_s / parse_s;
}
BENCHMARK(BM_ParseThenValidate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

VELMORA_BENCHMARK_MAIN()
