#pragma once
// The main function of the benchmark programs: the heap prepared for the
// benchmark catalog, as the program prepares it for a large document.

#include <benchmark/benchmark.h>

#include "bench_catalog.hpp"
#include "velmora/platform/heap.hpp"

#define VELMORA_BENCHMARK_MAIN()                                               \
  int main(int argc, char** argv) {                                            \
    velmora::platform::tune_heap();                                            \
    velmora::platform::prepare_large_heap(velmora::bench::catalog_size() * 4); \
    benchmark::Initialize(&argc, argv);                                        \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;          \
    benchmark::RunSpecifiedBenchmarks();                                       \
    benchmark::Shutdown();                                                     \
    return 0;                                                                  \
  }
