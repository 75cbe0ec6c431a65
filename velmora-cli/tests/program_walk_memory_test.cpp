// What a command holds follows its largest walk, not the number of
// registered catalogs: each registered catalog is walked on its own, and
// what its walk read is let go of before the next one starts.
//
// The peak is read off the finished process (its largest resident set).
// AddressSanitizer and ThreadSanitizer keep freed memory for a while before
// they give it back, so the comparison is left out of those builds.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalog/registry_fixture.hpp"

namespace velmora::cli::testing {
namespace {

// A nested catalog of one entry that holds far more than its text: an
// unknown member with `count` empty arrays.
std::string padded_catalog(std::string_view identifier, std::size_t count) {
  std::string pad = "[";
  for (std::size_t i = 0; i < count; ++i) pad += i ? ",[]" : "[]";
  pad += "]";
  return fmt::format(R"({{"specVersion": "1.0", "entries": [{}], "pad": {}}})", artifact(identifier), pad);
}

// Runs the program in `folder` and waits for it: its exit status and its
// largest resident set, in KiB.
std::pair<int, long> run_measured(const RegistryFolder& folder, const std::vector<std::string>& args) {
  const pid_t pid = folder.start(args);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return {-1, 0};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

TEST(ProgramWalkMemory, ACommandHoldsItsLargestWalkNotEveryWalk) {
  if (kUnderSanitizer) GTEST_SKIP() << "the sanitizer keeps freed memory";
  // Each registered catalog names two nested catalogs of its own, of about
  // 8 MB of values each, and holds one small entry; beside them a small
  // catalog "o".
  const auto registry_of = [](RegistryFolder& folder, int catalogs) {
    for (int k = 0; k < catalogs; ++k) {
      std::vector<std::string> entries = {
          fmt::format(R"({{"identifier": "urn:small:{}", "type": "text/plain", "data": "small"}})", k)};
      for (int i = 0; i < 2; ++i) {
        folder.put(fmt::format("c{}/n{}.json", k, i), padded_catalog(fmt::format("urn:n:{}:{}", k, i), 400'000));
        entries.push_back(nested(fmt::format("urn:nest:{}:{}", k, i), fmt::format("n{}.json", i)));
      }
      folder.put(fmt::format("c{}/top.json", k), catalog_json(entries));
      ASSERT_EQ(folder.run({"catalog", "add", fmt::format("c{}", k), fmt::format("c{}/top.json", k)}).status, 0);
    }
    folder.put("o.json", catalog_json({artifact("urn:o")}));
    ASSERT_EQ(folder.run({"catalog", "add", "o", "o.json"}).status, 0);
  };
  RegistryFolder one;
  RegistryFolder six;
  registry_of(one, 1);
  registry_of(six, 6);
  // The commands that walk every registered catalog; the entry shown and
  // pulled is in the last one. catalog remove walks the others under the
  // registry's lock.
  const auto commands = [](int last) {
    const std::string small = fmt::format("urn:small:{}", last);
    return std::vector<std::vector<std::string>>{
        {"search", "zzz-none"}, {"show", small}, {"pull", small, "-o", "pulled.txt"}, {"catalog", "remove", "o"}};
  };
  const auto for_one = commands(0);
  const auto for_six = commands(5);
  for (std::size_t c = 0; c < for_one.size(); ++c) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(for_one[c], " ")));
    const auto [one_status, one_peak] = run_measured(one, for_one[c]);
    const auto [six_status, six_peak] = run_measured(six, for_six[c]);
    EXPECT_EQ(one_status, 0);
    EXPECT_EQ(six_status, 0);
    // One walk holds about 16 MB; six walks held at once would take 80 MB
    // more.
    EXPECT_LE(six_peak, one_peak + one_peak / 4 + 16 * 1024) << one_peak << " KiB with one catalog";
  }
}

}  // namespace
}  // namespace velmora::cli::testing
