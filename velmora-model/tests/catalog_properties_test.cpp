// Properties over generated catalogs: the slice and stream loaders agree, and
// reading, writing and reading again gives the same records and bytes.

#include <gtest/gtest.h>

#include "catalog_generator.hpp"
#include "stream_fakes.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/record_writer.hpp"

namespace velmora::model {
namespace {

TEST(CatalogProperties, ReadWriteReadRoundTrips) {
  test::CatalogGenerator gen(11);
  for (int round = 0; round < 200; ++round) {
    const std::string doc = gen.catalog(1 + round % 7);
    auto first = parse_catalog_str(doc);
    ASSERT_TRUE(first.has_value()) << first.error().text() << "\n" << doc;
    const std::string written = write_catalog(*first);
    auto second = parse_catalog_str(written);
    ASSERT_TRUE(second.has_value()) << second.error().text();
    EXPECT_EQ(*first, *second) << doc;
    EXPECT_EQ(write_catalog(*second), written);
    // Trust manifests read from the written text still yield their source.
    for (const CatalogEntry& e : second->entries) {
      for (const TrustManifest& m : e.trust_manifests) EXPECT_NE(get_source_json_if_unchanged(m), nullptr);
    }
  }
}

// Where the stream reader's position may differ from the byte reader's: one
// byte further, because it has counted a byte it only looked at.
bool same_or_one_byte_later(const JsonError& slice, const JsonError& stream) {
  if (slice.line == stream.line) return stream.column == slice.column || stream.column == slice.column + 1;
  return stream.line == slice.line + 1 && stream.column == 0;
}

TEST(CatalogProperties, SliceAndStreamLoadersAgree) {
  test::CatalogGenerator gen(5);
  std::mt19937 rng(99);
  const std::string alphabet = "{}[]\",:\\ \nu0123456789eE.-ntfx\xC3\xFF";
  int errors = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string doc = gen.catalog(1 + round % 3);
    for (int k = static_cast<int>(rng() % 3); k > 0 && !doc.empty(); --k) {
      std::size_t at = rng() % doc.size();
      switch (rng() % 3) {
        case 0:
          doc.erase(at, 1);
          break;
        case 1:
          doc.insert(doc.begin() + static_cast<long>(at), alphabet[rng() % alphabet.size()]);
          break;
        default:
          doc[at] = alphabet[rng() % alphabet.size()];
          break;
      }
    }
    auto slice = load_catalog_from_slice(doc);
    test::ChunkedStream in(doc, {1 + rng() % 4096});
    auto stream = load_catalog_from_reader(in);
    ASSERT_EQ(slice.has_value(), stream.has_value()) << doc;
    if (slice) {
      EXPECT_EQ(*slice, *stream);
      continue;
    }
    ++errors;
    EXPECT_EQ(slice.error().message, stream.error().message) << doc;
    EXPECT_TRUE(same_or_one_byte_later(slice.error(), stream.error()))
        << slice.error().text() << " / " << stream.error().text() << "\n"
        << doc;
  }
  EXPECT_GT(errors, 300);
}

}  // namespace
}  // namespace velmora::model
