// Every seed input of the model's and the signing library's fuzz programs,
// read as a catalog in runs of a few hundred bytes on several helper threads,
// gives what reading one entry after another on the calling thread gives:
// the same records, the same written bytes (indented and compact), or the
// same error at the same line and column.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_sources.hpp"
#include "velmora/model/record_writer.hpp"

namespace velmora::model {
namespace {

namespace fs = std::filesystem;

// The two ways of reading: small runs on several threads, and the plain
// one-entry-after-another read.
using RunsSource = detail::SliceSource;
using PlainSource = test::OneAfterAnotherSource;

// What reading `text` from `Source` gave: the catalog, or the error's text
// (which ends in its line and column).
struct Outcome {
  std::optional<Velmora> catalog;
  std::string error;
};

template <class Source>
Outcome read_with(const std::string& text) {
  Source source(text);
  auto r = detail::read_document<true>(
      source, [](auto& reader) { return reader.template read_record<Velmora>(); }, test::kSmallRuns);
  if (!r) return {std::nullopt, r.error().text()};
  return {std::move(*r), ""};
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

TEST(CorpusRuns, EverySeedReadsInRunsAsOneEntryAfterAnother) {
  const std::vector<fs::path> seeds = seed_inputs();
  ASSERT_GT(seeds.size(), 50u);
  std::size_t catalogs = 0;
  for (const fs::path& seed : seeds) {
    SCOPED_TRACE(seed.lexically_relative(VELMORA_SOURCE_DIR).string());
    const std::string text = contents(seed);
    const Outcome plain = read_with<PlainSource>(text);
    const Outcome in_runs = read_with<RunsSource>(text);
    EXPECT_EQ(in_runs.error, plain.error);
    ASSERT_EQ(in_runs.catalog.has_value(), plain.catalog.has_value());
    if (!plain.catalog) continue;
    ++catalogs;
    EXPECT_TRUE(*in_runs.catalog == *plain.catalog);
    for (const JsonLayout layout : {JsonLayout::Indented, JsonLayout::Compact}) {
      EXPECT_EQ(record_to_json(*in_runs.catalog, layout), record_to_json(*plain.catalog, layout));
    }
  }
  // The catalog seeds read; the others fail alike.
  EXPECT_GT(catalogs, 5u);
}

}  // namespace
}  // namespace velmora::model
