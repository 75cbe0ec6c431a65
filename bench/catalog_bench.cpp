// Reading the generated catalog into the model's records and writing it back.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "bench_catalog.hpp"
#include "bench_main.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/record_writer.hpp"

namespace {

using namespace velmora;

// The round trip of the format command: the file read into memory, read as
// bytes into records, written indented to an output (/dev/null). Reports the
// peak memory of its first pass against the file's size.
void BM_CatalogRoundTrip(benchmark::State& state) {
  const std::string path = bench::catalog_path();
  double size = 0;
  bench::FirstPassPeak peak;
  for (auto _ : state) {
    std::string bytes = bench::read_file(path);
    size = static_cast<double>(bytes.size());
    auto catalog = model::parse_catalog_bytes(bytes);
    if (!catalog) state.SkipWithError(catalog.error().text().c_str());
    int fd = ::open("/dev/null", O_WRONLY);
    platform::FdOutputSink sink(fd);
    benchmark::DoNotOptimize(model::write_catalog(*catalog, sink));
    ::close(fd);
    peak.pass_done();
  }
  peak.report(state, size);
}
BENCHMARK(BM_CatalogRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ParseCatalogBytes(benchmark::State& state) {
  const std::string bytes = bench::read_file(bench::catalog_path());
  for (auto _ : state) {
    auto catalog = model::parse_catalog_bytes(bytes);
    if (!catalog) state.SkipWithError(catalog.error().text().c_str());
    benchmark::DoNotOptimize(catalog);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseCatalogBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteCatalogIndented(benchmark::State& state) {
  const auto catalog = *model::parse_catalog_bytes(bench::read_file(bench::catalog_path()));
  for (auto _ : state) {
    std::string out = model::write_catalog(catalog);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WriteCatalogIndented)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VELMORA_BENCHMARK_MAIN()
