// Packing catalogs into artifact sets: the golden set of a small catalog with
// every digest recomputed, stable bytes, the manifests and blobs built, and
// the failures.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "set_fixture.hpp"
#include "velmora/model/json_writer.hpp"
#include "velmora/oci/entry_config.hpp"
#include "velmora/oci/media_types.hpp"

namespace velmora::oci {
namespace {

using testing::blob_of;
using testing::openssl_sha256;
using testing::repeated_small_catalog;
using testing::text_of;

// The artifact set's text must match the golden file byte for byte. The appended newline accounts
// for the file's final line end.
TEST(PackCatalog, SmallCatalogGivesTheGoldenArtifactSet) {
  const OciArtifactSet set = testing::small_set();
  EXPECT_EQ(testing::set_text(set) + "\n", testing::read_test_file("small_catalog.artifact-set.json"));
}

// Every digest is recomputed with OpenSSL, apart from the packer: blob keys, manifest digests and
// the sizes that descriptors give.
TEST(PackCatalog, EveryDigestAndSizeNamesItsBytes) {
  const OciArtifactSet set = testing::small_set();
  // A blob's map key must be the SHA-256 of exactly its bytes.
  for (const auto& [digest, blob] : set.blobs) EXPECT_EQ(digest, openssl_sha256(text_of(blob)));
  // ASSERT inside this lambda only returns from the lambda, so a missing blob skips the size check
  // instead of throwing from at().
  auto check_blob = [&](const OciDescriptor& d) {
    ASSERT_TRUE(set.blobs.contains(d.digest)) << d.digest;
    EXPECT_EQ(d.size, set.blobs.at(d.digest).size());
  };
  // Manifests are kept as records, not bytes. Their digest is over encode_image_manifest's compact
  // text, so that encoding must give exactly what the packer hashed.
  for (const auto& [digest, manifest] : set.manifests) {
    const std::string bytes = encode_image_manifest(manifest);
    EXPECT_EQ(digest, openssl_sha256(bytes));
    check_blob(manifest.config);
    for (const OciDescriptor& layer : manifest.layers) check_blob(layer);
  }
  // Four index entries, one per catalog entry, counting the entry that is given twice.
  ASSERT_EQ(set.index.manifests.size(), 4u);
  for (const OciDescriptor& d : set.index.manifests) {
    ASSERT_TRUE(set.manifests.contains(d.digest));
    // An index descriptor's size is the length of the encoded manifest it names.
    EXPECT_EQ(d.size, encode_image_manifest(set.manifests.at(d.digest)).size());
  }
  // Referrer lists are keyed by subject digest. Each referrer's subject must point back at its
  // key, and its config and first layer must be stored blobs.
  for (const auto& [digest, list] : set.referrers) {
    for (const OciImageManifest& referrer : list) {
      ASSERT_TRUE(referrer.subject);
      EXPECT_EQ(referrer.subject->digest, digest);
      check_blob(referrer.config);
      check_blob(referrer.layers.at(0));
    }
  }
}

TEST(PackCatalog, EntriesManifestsAndBlobs) {
  const OciArtifactSet set = testing::small_set();
  const auto& listed = set.index.manifests;
  // The entry given twice: equal descriptors, one manifest.
  EXPECT_EQ(listed[1], listed[2]);
  // Four listed descriptors but three manifests, because the repeated entry hashes to the same
  // manifest.
  EXPECT_EQ(set.manifests.size(), 3u);
  // Only the first entry has trust manifests, and both become referrers of its manifest.
  ASSERT_EQ(set.referrers.size(), 1u);
  const auto& referrers = set.referrers.at(listed[0].digest);
  ASSERT_EQ(referrers.size(), 2u);
  // An empty contributor is still written as an annotation, not left out.
  EXPECT_EQ(referrers[1].annotations, (Annotations{{"velmora.contributor", ""}}));
  EXPECT_EQ(*referrers[0].subject, listed[0]);
  EXPECT_EQ(referrers[0].artifact_type, kTrustManifestMediaType);
  EXPECT_EQ(referrers[0].media_type, kImageManifestMediaType);
  EXPECT_EQ(referrers[0].config.media_type, kTrustManifestConfigMediaType);
  EXPECT_EQ(referrers[0].layers.at(0).media_type, kTrustManifestMediaType);
  EXPECT_EQ(
      text_of(set.blobs.at(referrers[1].config.digest)),
      R"({"contributor":"","additionalSignatures":[{"jws":"x"}],"provenance":[{"relation":"derivedFrom","sourceId":"urn:tern:raw"}]})");
  // The signing input: canonical, without additionalSignatures and signature.jws.
  EXPECT_EQ(text_of(set.blobs.at(referrers[1].layers.at(0).digest)),
            R"({"contributor":"","provenance":[{"relation":"derivedFrom","sourceId":"urn:tern:raw"}]})");

  // The URL entry: no layers; the url travels in its config.
  const OciImageManifest& stations = set.manifests.at(listed[1].digest);
  // A URL entry gets no layer at all. Its url is carried only in the config blob.
  EXPECT_TRUE(stations.layers.empty());
  EXPECT_EQ(stations.artifact_type, "text/csv");
  EXPECT_EQ(text_of(set.blobs.at(stations.config.digest)),
            R"({"identifier":"urn:tern:stations","url":"https://tern.example/stations.csv"})");
  EXPECT_EQ(listed[1].annotations, (Annotations{{"velmora.identifier", "urn:tern:stations"}}));

  // A JSON string as data under an empty type.
  const OciImageManifest& greeting = set.manifests.at(listed[3].digest);
  // An empty artifact type is kept as an empty string on the manifest and on its single layer.
  EXPECT_EQ(greeting.artifact_type, "");
  ASSERT_EQ(greeting.layers.size(), 1u);
  EXPECT_EQ(greeting.layers[0].media_type, "");
  EXPECT_EQ(text_of(set.blobs.at(greeting.layers[0].digest)), "\"hello\"");
  // Seven bytes: the two quotes and the five letters.
  EXPECT_EQ(greeting.layers[0].size, 7u);

  // An object as data: members in name order.
  const OciImageManifest& thresholds = set.manifests.at(listed[0].digest);
  EXPECT_EQ(text_of(set.blobs.at(thresholds.layers.at(0).digest)),
            R"({"air":"celsius","limits":[1.5,-2,null,true],"wind":25})");
  // Unlike the sorted data object, the config keeps a fixed member order. It also carries unknown
  // members such as x-entry-extra and the publisher's x-team, and it escapes the quotes and tab in
  // the description.
  EXPECT_EQ(
      text_of(set.blobs.at(thresholds.config.digest)),
      R"({"identifier":"urn:tern:thresholds","displayName":"Thresholds","description":"Alert \"thresholds\"\tper station",)"
      R"("tags":["config","alerts"],"version":"1.2.0","digest":"sha256:d1a2e5fbd7b1a8e3c0f9f9a04b6fbd5a7c1d3f2b0f1e2d3c4b5a69788796a5b4",)"
      R"("updatedAt":"2026-01-02T03:04:05Z","extensions":{},"publisher":{"identifier":"did:web:tern.example",)"
      R"("displayName":"Tern Lab","identityType":"did","x-team":7},"x-entry-extra":{"a":[2],"z":1}})");

  // The root index.
  EXPECT_EQ(set.index.schema_version, 2u);
  EXPECT_EQ(set.index.media_type, kImageIndexMediaType);
  EXPECT_EQ(set.index.artifact_type, kCatalogMediaType);
  // Each catalog-level field is stored as compact JSON text under its own velmora.* key.
  // Annotations is compared as a whole, so no other key may appear.
  EXPECT_EQ(
      set.index.annotations,
      (Annotations{
          {"velmora.extensions", R"({"org.tern":{"a":1,"b":2}})"},
          {"velmora.extraFields", R"({"x-catalog-extra":["é",1e+300]})"},
          {"velmora.host", R"({"displayName":"Tern Lab","identifier":"did:web:tern.example","x-region":"eu"})"},
          {"velmora.signature",
           R"({"signer":"did:web:tern.example#key-1","profile":"jws-detached","issuedAt":"2026-01-02T03:04:05Z","expiresAt":"2027-01-02T03:04:05Z","jws":"eyJ..c2ln"})"},
          {"velmora.specVersion", "1.0"},
      }));
}

TEST(PackCatalog, EqualEntriesShareOneReferrerList) {
  model::Velmora catalog = testing::small_catalog();
  // Appends a copy of the first entry. The next line removes that copy's second trust manifest,
  // and then a full copy is appended.
  catalog.entries.push_back(catalog.entries[0]);
  catalog.entries.back().trust_manifests.pop_back();
  catalog.entries.push_back(catalog.entries[0]);
  auto set = pack_catalog(catalog);
  ASSERT_TRUE(set);
  // The entry without its second trust manifest has a manifest of its own
  // (the same as the first but for nothing); the third copy shares the first's.
  ASSERT_EQ(set->index.manifests[4], set->index.manifests[0]);
  // Trust manifests are not part of the entry's manifest, so all three copies share one subject
  // digest. Referrers are appended in entry order: [0] and [1] from entry 0, [2] from the trimmed
  // copy, and [3] and [4] from the full copy.
  const auto& list = set->referrers.at(set->index.manifests[0].digest);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], list[2]);
  EXPECT_EQ(list[2], list[3]);
  EXPECT_EQ(list[1], list[4]);
}

// The small catalog's entries `times` over, one after the other.
TEST(PackCatalog, ManyEntriesPackAsOneAfterAnother) {
  // Enough entries to be packed in several runs at once.
  constexpr std::size_t kTimes = 1200;
  // The packed small catalog is the reference for every repeated block.
  const OciArtifactSet small = testing::small_set();
  // n is 4, the small catalog's entry count.
  const std::size_t n = small.index.manifests.size();
  // One more entry first, so that no run starts with the catalog's first entry.
  model::Velmora catalog = repeated_small_catalog(kTimes);
  // Prepends a copy of the last entry, so result index i matches small index (i + 3) % 4. For
  // example, i = 0 maps to 3 and i = 1 maps to 0.
  catalog.entries.insert(catalog.entries.begin(), catalog.entries[n - 1]);
  auto set = pack_catalog(catalog);
  ASSERT_TRUE(set);
  // 1200 × 4 + 1 = 4801 descriptors.
  ASSERT_EQ(set->index.manifests.size(), kTimes * n + 1);
  for (std::size_t i = 0; i < set->index.manifests.size(); ++i) {
    ASSERT_EQ(set->index.manifests[i], small.index.manifests[(i + n - 1) % n]) << i;
  }
  EXPECT_EQ(set->index.annotations, small.index.annotations);
  // Manifests and blobs are keyed by digest, so repetition adds nothing to either map.
  EXPECT_EQ(set->manifests, small.manifests);
  EXPECT_EQ(set->blobs, small.blobs);
  ASSERT_EQ(set->referrers.size(), small.referrers.size());
  for (const auto& [digest, list] : small.referrers) {
    std::vector<OciImageManifest> expected;
    // Each repeated copy of entry 0 appends its referrers again, so the expected list is the small
    // list 1200 times in order.
    for (std::size_t i = 0; i < kTimes; ++i) expected.insert(expected.end(), list.begin(), list.end());
    EXPECT_EQ(set->referrers.at(digest), expected);
  }
}

// 1200 × 4 = 4800 entries with three faults. A non-finite number in a trust manifest sits at entry
// 4000, and entries at 3000 and 1700 have both url and data.
TEST(PackCatalog, ManyEntriesReportTheFirstFailure) {
  model::Velmora catalog = repeated_small_catalog(1200);
  model::TrustManifest& late = catalog.entries[4000].trust_manifests.at(0);
  late.extensions = model::JsonObject();
  late.extensions->insert_or_assign("x", model::JsonValue(std::numeric_limits<double>::infinity()));
  // The entry at 1700 is set last. The reported error must still be the one at the lowest entry
  // index, not the last one set.
  for (const auto& [index, identifier] : {std::pair{3000, "urn:middle"}, std::pair{1700, "urn:early"}}) {
    model::CatalogEntry& entry = catalog.entries[index];
    entry.identifier = identifier;
    entry.url = "https://x.example/";
    entry.data = model::JsonValue(1);
  }
  auto set = pack_catalog(catalog);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().text(),
            "catalog entry 'urn:early' must contain exactly one of url or data before packing to OCI");
}

TEST(PackCatalog, PackingTwiceGivesTheSameBytes) {
  // Two packings of the same catalog must give identical text.
  EXPECT_EQ(testing::set_text(testing::small_set()), testing::set_text(testing::small_set()));
}

// With no entries every map stays empty. specVersion is always written, even when empty.
// extensions and additionalSignatures are written whenever present, even as {} or false.
TEST(PackCatalog, EmptyCatalogAndCatalogAnnotations) {
  model::Velmora catalog;
  catalog.spec_version = "";
  catalog.extensions = model::JsonObject();
  catalog.additional_signatures = model::JsonValue(false);
  auto set = pack_catalog(catalog);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->index.manifests.empty() && set->manifests.empty() && set->referrers.empty() && set->blobs.empty());
  EXPECT_EQ(set->index.annotations,
            (Annotations{
                {"velmora.additionalSignatures", "false"}, {"velmora.extensions", "{}"}, {"velmora.specVersion", ""}}));
  // A null JSON value and a reset extensions both count as absent, so only specVersion is left.
  catalog.additional_signatures = model::JsonValue();
  catalog.extensions.reset();
  EXPECT_EQ(pack_catalog(catalog)->index.annotations, (Annotations{{"velmora.specVersion", ""}}));
}

TEST(PackCatalog, EntryNeedsExactlyOneOfUrlAndData) {
  model::CatalogEntry both;
  both.identifier = "urn:it's";
  both.url = "https://x.example/";
  both.data = model::JsonValue(1);
  model::CatalogEntry null_data;
  null_data.identifier = "urn:null";
  // Data set to JSON null counts as having no data.
  null_data.data = model::JsonValue();
  model::CatalogEntry neither;
  neither.identifier = "urn:none";
  // Each faulty entry is packed alone, and each must be refused with InvalidEntryContent and the
  // entry's identifier in the text.
  for (const auto& [entry, text] : {
           std::pair{both, "catalog entry 'urn:it's' must contain exactly one of url or data before packing to OCI"},
           std::pair{null_data,
                     "catalog entry 'urn:null' must contain exactly one of url or data before packing to OCI"},
           std::pair{neither, "catalog entry 'urn:none' must contain exactly one of url or data before packing to OCI"},
       }) {
    model::Velmora catalog;
    catalog.entries = {entry};
    auto set = pack_catalog(catalog);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().kind(), OciErrorKind::InvalidEntryContent);
    EXPECT_EQ(set.error().text(), text);
  }
}

TEST(PackCatalog, TrustManifestWithoutCanonicalFormFails) {
  model::Velmora catalog = testing::small_catalog();
  model::TrustManifest& manifest = catalog.entries[0].trust_manifests[1];
  manifest.extensions = model::JsonObject();
  // Infinity has no canonical JSON form, so canonicalizing the second trust manifest fails.
  manifest.extensions->insert_or_assign("x", model::JsonValue(std::numeric_limits<double>::infinity()));
  auto set = pack_catalog(catalog);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind(), OciErrorKind::Canonicalization);
  // rfind at position 0 tests for a prefix. Only the prefix is fixed, because the rest comes from
  // the JSON writer.
  EXPECT_EQ(set.error().text().rfind("failed to canonicalize trust manifest: JSON error: ", 0), 0u)
      << set.error().text();
}

TEST(PackCatalog, DescribeAndAddBlob) {
  // describe_bytes hashes the bytes for the digest, takes their length as the size, and passes
  // through the media type, artifact type and annotations.
  const OciDescriptor d = describe_bytes("abc", "text/plain", std::string("t"), Annotations{{"k", "v"}}).value();
  EXPECT_EQ(d.digest, "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(d.size, 3u);
  EXPECT_EQ(d.media_type, "text/plain");
  EXPECT_EQ(d.artifact_type, "t");
  EXPECT_EQ(d.annotations.at("k"), "v");
  BlobMap blobs;
  // Adding the same bytes twice gives equal results and stores one entry. Two adds of "abc" plus
  // one of "" leave two blobs.
  EXPECT_EQ(add_blob(blobs, "abc", "a").value(), add_blob(blobs, "abc", "a").value());
  ASSERT_TRUE(add_blob(blobs, "", "a"));
  EXPECT_EQ(blobs.size(), 2u);
  // Empty bytes are still stored, as an empty blob under their own digest.
  EXPECT_EQ(blobs.at("sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"), Blob{});
  EXPECT_EQ(blobs.at(d.digest), blob_of("abc"));
}

TEST(EntryConfig, FormAndReading) {
  model::CatalogEntry entry;
  entry.identifier = "";
  entry.display_name = "";
  entry.url = "u";
  // Empty strings are written as "", not dropped, in the fixed order identifier, displayName, url.
  EXPECT_EQ(encode_entry_config(entry_config_from_entry(entry)), R"({"identifier":"","displayName":"","url":"u"})");

  struct Case {
    std::string name;
    std::string text;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"missing identifier", R"({"url":"u","tags":["a"]})", "missing field `identifier` at line 1 column 24"},
      {"null identifier", R"({"identifier":null})", "invalid type: null, expected a string at line 1 column 18"},
      {"null tags", R"({"identifier":"i","tags":null})", "invalid type: null, expected a sequence at line 1 column 29"},
      {"extensions not an object", R"({"identifier":"i","extensions":[]})",
       "invalid type: sequence, expected a map at line 1 column 31"},
      {"publisher not an object", R"({"identifier":"i","publisher":"p"})",
       "invalid type: string \"p\", expected struct Publisher at line 1 column 33"},
      {"repeated member", R"({"identifier":"i","url":"a","url":"b"})", "duplicate field `url` at line 1 column 33"},
      {"not an object", "[]", "invalid type: sequence, expected struct EntryConfig at line 1 column 0"},
      {"second document", R"({"identifier":"i"} {})", "trailing characters at line 1 column 20"},
      {"whitespace after it", "{\"identifier\":\"i\"} \n\r\t", "read"},
  };
  // Every outcome is compared as a string, "read" or the error text with its position. Whitespace
  // after the object is allowed, but a second value is refused.
  for (const Case& c : cases) {
    auto config = load_entry_config_from_slice(c.text);
    EXPECT_EQ(config ? std::string("read") : config.error().text(), c.outcome) << c.name;
  }
  // A repeated unknown member keeps its later value, while a repeated known member such as url is
  // refused. A null displayName reads as absent, and a missing tags field as empty.
  auto config = load_entry_config_from_slice(R"({"x":{"b":1},"identifier":"i","displayName":null,"x":2})");
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->display_name);
  EXPECT_TRUE(config->tags.empty());
  EXPECT_EQ(model::to_json(model::JsonValue(config->unknown_members), model::JsonLayout::Compact), R"({"x":2})");
}

}  // namespace
}  // namespace velmora::oci
