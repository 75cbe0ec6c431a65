// Reading and writing the generated catalog as a generic JSON value.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "bench_catalog.hpp"
#include "bench_main.hpp"
#include "velmora/model/json_reader.hpp"
#include "velmora/model/json_writer.hpp"

namespace {

using namespace velmora;

const std::string& catalog_bytes() {
  static const std::string bytes = bench::read_file(bench::catalog_path());
  return bytes;
}

void BM_ReadValue(benchmark::State& state) {
  const std::string& bytes = catalog_bytes();
  for (auto _ : state) {
    auto v = model::parse_json(bytes);
    if (!v) state.SkipWithError(v.error().text().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadValue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadValueFromStream(benchmark::State& state) {
  const std::string path = bench::catalog_path();
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    platform::FdInputStream in(fd);
    auto v = model::parse_json(in);
    ::close(fd);
    if (!v) state.SkipWithError(v.error().text().c_str());
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ReadValueFromStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteIndented(benchmark::State& state) {
  const model::JsonValue v = *model::parse_json(catalog_bytes());
  for (auto _ : state) {
    std::string out;
    out.reserve(128);
    model::JsonOutput o(out);
    model::JsonWriter(o, model::JsonLayout::Indented).value(v);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WriteIndented)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole round trip: the file read into a value through the stream
// source, written indented to an output (/dev/null). Reports the peak
// memory of its first pass against the file's size.
void BM_RoundTripFileToDevNull(benchmark::State& state) {
  const std::string path = bench::catalog_path();
  double size = 0;
  bench::FirstPassPeak peak;
  for (auto _ : state) {
    int in_fd = ::open(path.c_str(), O_RDONLY);
    size = static_cast<double>(::lseek(in_fd, 0, SEEK_END));
    ::lseek(in_fd, 0, SEEK_SET);
    platform::FdInputStream in(in_fd);
    auto v = model::parse_json(in);
    ::close(in_fd);
    if (!v) state.SkipWithError(v.error().text().c_str());
    int fd = ::open("/dev/null", O_WRONLY);
    platform::FdOutputSink sink(fd);
    model::JsonOutput out(sink);
    model::JsonWriter(out, model::JsonLayout::Indented).value(*v);
    out.put('\n');
    benchmark::DoNotOptimize(out.finish());
    ::close(fd);
    peak.pass_done();
  }
  peak.report(state, size);
}
// Its peak memory is that of the process: run it alone (--benchmark_filter) for the figure.
BENCHMARK(BM_RoundTripFileToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

VELMORA_BENCHMARK_MAIN()
