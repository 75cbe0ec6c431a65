// The steps of oci pack and oci unpack on the benchmark catalog: packing the
// read catalog, writing the artifact set, reading it back and unpacking it.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "bench_catalog.hpp"
#include "bench_main.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/oci/pack.hpp"
#include "velmora/oci/record_json.hpp"
#include "velmora/oci/unpack.hpp"

namespace {

using namespace velmora;

// Read on first call and kept for the rest of the process. Every benchmark below shares this one
// parsed catalog, so reading it stays out of their timings.
const model::Velmora& catalog() {
  static const model::Velmora read = *model::parse_catalog_bytes(bench::read_file(bench::catalog_path()));
  return read;
}

// Packs the shared catalog once. The write and unpack benchmarks start from this set instead of
// packing in each iteration.
const oci::OciArtifactSet& artifact_set() {
  static const oci::OciArtifactSet packed = *oci::pack_catalog(catalog());
  return packed;
}

// The set's text is built once through a string sink for the load benchmark. The writer's result
// is discarded, so the text is whatever the writer put into the sink.
const std::string& artifact_set_text() {
  static const std::string text = [] {
    std::string out;
    platform::StringSink sink(out);
    (void)oci::write_oci_artifact_set(artifact_set(), sink);
    return out;
  }();
  return text;
}

// Times packing alone. Each iteration's set is cleared with the timer paused, so freeing it is not
// counted and the next pack does not run while it is still alive.
void BM_PackCatalog(benchmark::State& state) {
  const model::Velmora& read = catalog();
  for (auto _ : state) {
    auto set = oci::pack_catalog(read);
    benchmark::DoNotOptimize(set);
    state.PauseTiming();
    set = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PackCatalog)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opens /dev/null in every iteration so the write goes through the file-descriptor sink and its
// system calls without keeping any output. The open and close are inside the timed region.
void BM_WriteArtifactSetToDevNull(benchmark::State& state) {
  const oci::OciArtifactSet& set = artifact_set();
  for (auto _ : state) {
    int fd = ::open("/dev/null", O_WRONLY);
    platform::FdOutputSink sink(fd);
    benchmark::DoNotOptimize(oci::write_oci_artifact_set(set, sink));
    ::close(fd);
  }
}
BENCHMARK(BM_WriteArtifactSetToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bytes processed is iterations times the text size, so the reported rate is bytes of artifact-set
// text read per second.
void BM_LoadArtifactSet(benchmark::State& state) {
  const std::string& text = artifact_set_text();
  for (auto _ : state) {
    auto set = oci::load_artifact_set_from_slice(text);
    benchmark::DoNotOptimize(set);
    state.PauseTiming();
    set = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadArtifactSet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnpackArtifactSet(benchmark::State& state) {
  const oci::OciArtifactSet& set = artifact_set();
  for (auto _ : state) {
    auto unpacked = oci::unpack_artifact_set(set);
    benchmark::DoNotOptimize(unpacked);
    // Destroying the unpacked catalog is left out of the timing, as in the pack and load
    // benchmarks.
    state.PauseTiming();
    unpacked = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UnpackArtifactSet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VELMORA_BENCHMARK_MAIN();
