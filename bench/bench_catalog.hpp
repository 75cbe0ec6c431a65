#pragma once
// The catalog the benchmarks run on: the file named by VELMORA_BENCH_CATALOG.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora::bench {

inline std::string catalog_path() {
  const char* p = std::getenv("VELMORA_BENCH_CATALOG");
  if (!p || !*p) {
    std::fprintf(stderr, "set VELMORA_BENCH_CATALOG to a catalog file (bench/run generates one)\n");
    std::exit(2);
  }
  return p;
}

inline std::string read_file(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  std::fseek(f, 0, SEEK_END);
  bytes.resize(static_cast<std::size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return bytes;
}

/// The size of the benchmark catalog in bytes, 0 when it is not set.
inline std::size_t catalog_size() {
  const char* p = std::getenv("VELMORA_BENCH_CATALOG");
  if (!p || !*p) return 0;
  std::FILE* f = std::fopen(p, "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fclose(f);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

/// Peak resident memory of this process so far, in bytes.
inline double peak_rss_bytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0;
}

/// The peak memory of a case's first pass: the figure of one round trip in a
/// process that runs only that. Later passes of the same process start from
/// a heap that the earlier ones left (memory is kept for reuse, not given
/// back), so their peak measures that heap rather than one round trip.
class FirstPassPeak {
 public:
  /// Call at the end of every pass, while what it built is still alive.
  void pass_done() {
    if (peak_ == 0) peak_ = peak_rss_bytes();
  }
  /// Sets the counters peak_rss_MB and peak_over_file.
  void report(benchmark::State& state, double file_size) const {
    state.counters["peak_rss_MB"] = peak_ / 1e6;
    state.counters["peak_over_file"] = peak_ / file_size;
  }

 private:
  double peak_ = 0;
};

}  // namespace velmora::bench
