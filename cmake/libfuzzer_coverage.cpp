// Coverage for libFuzzer's driver from code that g++ instrumented.
//
// g++ (-fsanitize-coverage=trace-pc) calls __sanitizer_cov_trace_pc at every
// basic block; the fuzz programs are linked with
// -Wl,--wrap=__sanitizer_cov_trace_pc, which sends those calls here. Each call
// counts the edge from the previous block to this one in a table of 8-bit
// counters that is handed to the driver as one module of inline counters, the
// form clang's own instrumentation gives it. Integer comparisons reach the
// driver directly through g++'s trace-cmp hooks; the driver takes none of
// floating point, which g++ also reports, so those are dropped here.
//
// This file is compiled without instrumentation of any kind.

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

constexpr unsigned kSlotBits = 16;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

std::uint8_t counters[kSlots];
thread_local std::uintptr_t previous = 0;

struct Registration {
  Registration() { __sanitizer_cov_8bit_counters_init(counters, counters + kSlots); }
} registration;

}  // namespace

extern "C" void __wrap___sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Spread the block's address over the table, then pair it with the
  // previous block so that the same block reached two ways counts twice.
  const std::uintptr_t block = (pc * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits);
  ++counters[(block ^ previous) & (kSlots - 1)];
  previous = block >> 1;
}

extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
