// Validating the generated catalog, against reading it from bytes.

#include <benchmark/benchmark.h>

#include "bench_catalog.hpp"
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

// The reading that validation is measured against.
void BM_ParseCatalogBytes(benchmark::State& state) {
  const std::string& bytes = catalog_bytes();
  for (auto _ : state) {
    auto catalog = model::parse_catalog_bytes(bytes);
    if (!catalog) state.SkipWithError(catalog.error().text().c_str());
    benchmark::DoNotOptimize(catalog);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseCatalogBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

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

}  // namespace

BENCHMARK_MAIN();
