// Every seed input of the model's and the signing library's fuzz programs,
// written in canonical form straight from its text with arrays split in
// small runs on helper threads, gives the bytes, or the error at the same
// line and column, that writing it with no runs gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../velmora-model/tests/support/small_runs.hpp"
#include "../src/canonical_events.hpp"

namespace velmora::signing {
namespace {

namespace fs = std::filesystem;

// The two ways of writing: arrays of at least this many bytes in runs, and
// no runs at all.
constexpr std::size_t kSmallRunsFrom[] = {1, 64};
constexpr platform::RunPolicy kNoRuns = detail::CanonicalEventWriter::kNoRuns;

std::string canonical(const std::string& text, const platform::RunPolicy& runs) {
  auto bytes = detail::canonical_text(text, runs);
  if (!bytes) return "error: " + bytes.error().text();
  return *bytes;
}

// The seed inputs of the fuzz programs of both libraries, in a stable order.
std::vector<fs::path> seed_inputs() {
  std::vector<fs::path> seeds;
  for (const char* library : {"velmora-model", "signing"}) {
    const fs::path corpora = fs::path(VELMORA_SOURCE_DIR) / library / "fuzz" / "corpus";
    for (const auto& item : fs::recursive_directory_iterator(corpora)) {
      if (item.is_regular_file()) seeds.push_back(item.path());
    }
  }
  std::ranges::sort(seeds);
  return seeds;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CorpusCanonicalRuns, EverySeedIsWrittenInRunsAsWithoutThem) {
  const std::vector<fs::path> seeds = seed_inputs();
  ASSERT_GT(seeds.size(), 50u);
  std::size_t written = 0;
  for (const fs::path& seed : seeds) {
    SCOPED_TRACE(seed.lexically_relative(VELMORA_SOURCE_DIR).string());
    const std::string text = contents(seed);
    const std::string plain = canonical(text, kNoRuns);
    written += !plain.starts_with("error: ");
    for (const std::size_t runs_from : kSmallRunsFrom) {
      EXPECT_EQ(canonical(text, model::test::small_runs(runs_from)), plain) << "runs from " << runs_from << " bytes";
    }
  }
  // The JSON seeds are written; the others fail alike.
  EXPECT_GT(written, 5u);
}

}  // namespace
}  // namespace velmora::signing
