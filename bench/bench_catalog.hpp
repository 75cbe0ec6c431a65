#pragma once
// The catalog the benchmarks run on: the file named by VELMORA_BENCH_CATALOG.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>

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
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

/// Peak resident memory of this process so far, in bytes.
inline double peak_rss_bytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0;
}

}  // namespace velmora::bench
