// Maps keyed by digest, built from runs as packing builds them, are the maps
// that putting every value of every run in turn into a plain map gives.

#include "digest_map.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace velmora::oci {
namespace {

// What one run puts: digests and values, in order.
using Puts = std::vector<std::pair<std::string, int>>;

// A digest text of 64 hex digits: `leading` gives the first 16, `rest` the others.
std::string digest(std::uint64_t leading, std::uint64_t rest = 0) {
  char text[72];
  std::snprintf(text, sizeof text, "sha256:%016llx%016llx%016llx%016llx", static_cast<unsigned long long>(leading),
                static_cast<unsigned long long>(rest), 0ull, 0ull);
  return text;
}

// Values under one digest joined in the order put, to show every merge and its order.
using Joined = DigestMap<std::vector<int>>;
// Values under one digest: the last one put is kept.
using Kept = DigestMap<int>;

void join(std::vector<int>& kept, std::vector<int>&& later) { kept.insert(kept.end(), later.begin(), later.end()); }
void keep_later(int& kept, int&& later) { kept = later; }

template <class V, class Merge>
DigestMap<V> built(const std::vector<Puts>& runs, Merge merge, auto value_of) {
  std::vector<DigestRun<V>> keyed(runs.size());
  platform::for_each_run(runs.size(), [&](std::size_t r) {
    keyed[r].reserve(runs[r].size());
    for (const auto& [d, v] : runs[r]) keyed[r].put(d, value_of(v));
    keyed[r].sort();
    return true;
  });
  return DigestRun<V>::merge_runs(keyed, std::identity(), merge);
}

struct Case {
  const char* name;
  std::vector<Puts> runs;
};

std::vector<Puts> random_runs(std::vector<std::size_t> sizes, std::uint64_t pool, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<Puts> runs;
  int value = 0;
  for (const std::size_t size : sizes) {
    Puts& run = runs.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint64_t n = random() % pool;
      run.emplace_back(digest(n * 0x9E3779B97F4A7C15ull, n), value++);
    }
  }
  return runs;
}

// Digests of equal leading digits, told apart only after them, among others.
std::vector<Puts> equal_leading_runs() {
  std::vector<Puts> runs(5);
  int value = 0;
  for (std::size_t i = 0; i < 4000; ++i) {
    runs[i % runs.size()].emplace_back(digest(i % 3 == 0 ? 0xabcdefull << 40 : i * 977, (i * 31) % 1500), value++);
  }
  return runs;
}

std::vector<Case> cases() {
  const std::string a = digest(1), b = digest(2), c = digest(3);
  return {
      {"no runs", {}},
      {"empty runs", {{}, {}, {}}},
      {"one value", {{{a, 1}}}},
      {"one value among empty runs", {{}, {{a, 1}}, {}}},
      {"repeats within a run", {{{b, 1}, {a, 2}, {b, 3}, {b, 4}, {c, 5}}}},
      {"repeats across runs", {{{a, 1}, {b, 2}}, {{b, 3}, {a, 4}}, {}, {{a, 5}, {c, 6}, {a, 7}}}},
      {"random digests over several runs", random_runs({900, 1200, 1000, 1100, 950, 1024, 1024, 800}, 6000, 1)},
      {"unequal runs", random_runs({6000, 1, 0, 17, 2500, 3}, 4000, 2)},
      {"every digest repeated many times", random_runs({3000, 3000, 3000}, 40, 3)},
      {"equal leading digits", equal_leading_runs()},
  };
}

TEST(DigestMap, BuiltFromRunsAsPuttingEachValueInTurn) {
  for (const Case& test : cases()) {
    Joined plain_joined;
    Kept plain_kept;
    for (const Puts& run : test.runs) {
      for (const auto& [d, v] : run) {
        plain_joined[d].push_back(v);
        plain_kept.insert_or_assign(d, v);
      }
    }
    const Joined joined = built<std::vector<int>>(test.runs, join, [](int v) { return std::vector<int>{v}; });
    EXPECT_TRUE(joined == plain_joined) << test.name;
    const Kept kept = built<int>(test.runs, keep_later, [](int v) { return v; });
    EXPECT_TRUE(kept == plain_kept) << test.name;
  }
}

}  // namespace
}  // namespace velmora::oci
