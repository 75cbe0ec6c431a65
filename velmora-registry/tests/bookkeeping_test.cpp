/*
 * Tests the registry bookkeeping helpers. One test derives a catalog URN from a kind and a name
 * lower-cased with Unicode's full mappings. Others look up entries by name or source URL with only
 * ASCII letters folded, and format timestamps with just as many fraction digits as needed. One
 * checks that the CLI extension members are read only when they have the expected JSON type. The
 * last builds a new registry entry and counts catalog-typed entries.
 */
#include "velmora/registry/bookkeeping.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "velmora/model/catalog_reader.hpp"

namespace velmora::registry {
namespace {

using namespace std::chrono;

// The three spellings share one hash suffix, while the kind changes only the middle segment of the
// URN.
TEST(LocalCatalogUrn, DependsOnKindAndUnicodeLowerCasedName) {
  EXPECT_EQ(local_catalog_urn(kLocalKind, "docs").value(), "urn:velmora:local:46b42b42");
  EXPECT_EQ(local_catalog_urn(kLocalKind, "Docs").value(), "urn:velmora:local:46b42b42");
  EXPECT_EQ(local_catalog_urn(kLocalKind, "DOCS").value(), "urn:velmora:local:46b42b42");
  EXPECT_EQ(local_catalog_urn(kOciKind, "Docs").value(), "urn:velmora:oci:46b42b42");
  // Non-ASCII letters are lower-cased too, with Unicode's full mappings.
  EXPECT_EQ(local_catalog_urn(kLocalKind, "Ärger").value(), "urn:velmora:local:55fb019d");
  // "Ärger" and "ärger" give the same URN, so Ä folds to ä before the hash is taken.
  EXPECT_EQ(local_catalog_urn(kLocalKind, "ärger").value(), "urn:velmora:local:55fb019d");
  EXPECT_EQ(local_catalog_urn(kLocalKind, "ΟΔΟΣ").value(), "urn:velmora:local:3a2c9e1f");    // final sigma: οδος
  EXPECT_EQ(local_catalog_urn(kLocalKind, "\u0130").value(), "urn:velmora:local:fbbdb347");  // İ: i and a combining dot
}

TEST(NameAndUrlMatching, FoldOnlyAsciiLetters) {
  std::vector<model::CatalogEntry> entries(3);
  entries[0].display_name = "first";
  // The URL stored here has an upper-case host, while entry 1's name is the same URL in lower
  // case.
  entries[0].extensions = registry_bookkeeping_at("https://Two.example/c.json", std::string(64, 'a'), 1, {});
  entries[1].display_name = "https://two.example/c.json";
  entries[2].display_name = "Third";
  entries[2].extensions = registry_bookkeeping_at("https://three.example/", std::string(64, 'b'), 1, {});
  // "THIRD" finds "Third" because ASCII letters are folded.
  EXPECT_EQ(find_by_name(entries, "THIRD"), 2u);
  // Name lookup ignores the source URL, even when the text matches it exactly.
  EXPECT_EQ(find_by_name(entries, "https://three.example/"), std::nullopt);
  EXPECT_EQ(find_by_url(entries, "HTTPS://THREE.EXAMPLE/"), 2u);
  // Entry by entry, the name first, then the URL: the earlier entry wins.
  EXPECT_EQ(find_by_name_or_url(entries, "https://two.example/c.json"), 0u);
  EXPECT_EQ(find_by_name_or_url(entries, "nothing"), std::nullopt);
  // Only entries 0 and 2 carry bookkeeping, so the set holds exactly their two hashes.
  EXPECT_EQ(referenced_content_hashes(entries), (std::set<std::string>{std::string(64, 'a'), std::string(64, 'b')}));
}

TEST(Timestamp, FractionOnlyAsLongAsNeeded) {
  const sys_time<nanoseconds> base = sys_days{year{2025} / 1 / 2} + hours{3} + minutes{4} + seconds{5};
  // Cast to whole clock ticks with no sub-second part, so no fraction is printed.
  EXPECT_EQ(format_timestamp(time_point_cast<system_clock::duration>(base)), "2025-01-02T03:04:05+00:00");
  // The 1500 ms carry into the seconds: 05 becomes 06, and .500 remains.
  EXPECT_EQ(format_timestamp(base + milliseconds{1500}), "2025-01-02T03:04:06.500+00:00");
  EXPECT_EQ(format_timestamp(base + microseconds{123456}), "2025-01-02T03:04:05.123456+00:00");
  // Taken with the other cases, the fraction is printed in 3, 6 or 9 digits, whichever is the
  // shortest that holds it exactly: 1000 µs gives .001, and 10 ns needs all nine digits.
  EXPECT_EQ(format_timestamp(base + microseconds{1000}), "2025-01-02T03:04:05.001+00:00");
  EXPECT_EQ(format_timestamp(base + nanoseconds{123456789}), "2025-01-02T03:04:05.123456789+00:00");
  EXPECT_EQ(format_timestamp(base + nanoseconds{10}), "2025-01-02T03:04:05.000000010+00:00");
  EXPECT_EQ(format_timestamp(sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} + seconds{59}),
            "1999-12-31T23:59:59+00:00");
}

TEST(Bookkeeping, MembersCountOnlyWithTheirExpectedType) {
  // Wraps the bookkeeping JSON into a one-entry catalog under the CLI's extension key and returns
  // that entry.
  auto entry_with = [](std::string_view bookkeeping) {
    auto catalog = model::load_catalog_from_slice(
        std::string(R"({"entries": [{"identifier": "x", "extensions": {"org.velmora.velmora-cli": )") +
        std::string(bookkeeping) + "}}]}");
    EXPECT_TRUE(catalog) << bookkeeping;
    return catalog->entries.at(0);
  };
  // A negative number, a fraction, a string and null each leave the count absent rather than
  // making the read fail.
  for (std::string_view count : {"-1", "2.5", "\"7\"", "null"}) {
    auto read = read_registry_bookkeeping(entry_with(std::string(R"({"entryCount": )") + std::string(count) + "}"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->entry_count, std::nullopt) << count;
  }
  // The bookkeeping's texts are views into the entry, which must outlive them.
  const model::CatalogEntry full_entry =
      entry_with(R"({"sourceUrl": "u", "contentHash": 5, "lastUpdated": "t", "entryCount": 7, "sourceType": "oci"})");
  auto full = read_registry_bookkeeping(full_entry);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->source_url, "u");
  // contentHash is a number here, not text, so it is dropped while the other members are still
  // read.
  EXPECT_EQ(full->content_hash, std::nullopt);
  EXPECT_EQ(full->last_updated, "t");
  EXPECT_EQ(full->entry_count, 7u);
  EXPECT_EQ(full->source_type, "oci");
  // An extension value that is not an object gives no bookkeeping, yet find_cli_bookkeeping still
  // finds the key.
  EXPECT_EQ(read_registry_bookkeeping(entry_with("\"text\"")), std::nullopt);
  EXPECT_NE(find_cli_bookkeeping(entry_with("\"text\"")), nullptr);
  EXPECT_EQ(find_cli_bookkeeping(model::CatalogEntry{}), nullptr);
}

TEST(Bookkeeping, NewEntryAndCount) {
  model::CatalogEntry entry = new_registry_entry(kOciKind, "Tools", "file:///r/objects/x.json",
                                                 set_registry_bookkeeping("oci+layout:/l:latest", "h", 2))
                                  .value();
  // The identifier uses the lower-cased name, so "Tools" and "tools" give the same URN.
  EXPECT_EQ(entry.identifier, local_catalog_urn(kOciKind, "tools").value());
  EXPECT_EQ(entry.display_name, "Tools");
  EXPECT_TRUE(is_catalog_entry(entry));
  ASSERT_TRUE(entry.updated_at);
  // The last six characters of the timestamp are the UTC offset.
  EXPECT_EQ(entry.updated_at->view().substr(entry.updated_at->view().size() - 6), "+00:00");
  ASSERT_EQ(entry.extensions->size(), 1u);
  auto read = read_registry_bookkeeping(entry);
  EXPECT_EQ(read->entry_count, 2u);
  EXPECT_EQ(read->content_hash, "h");

  model::Velmora catalog;
  catalog.entries.resize(4);
  catalog.entries[0].type = kCatalogMediaType;
  catalog.entries[1].type = "Application/velmora+json";
  catalog.entries[2].type = "application/velmora+json;charset=utf-8";
  // Entry 3 has no type and is left out; the differently cased type and the type with a charset
  // parameter are both counted, which gives 3.
  EXPECT_EQ(count_artifact_entries_in_catalog(catalog), 3u);
}

}  // namespace
}  // namespace velmora::registry
