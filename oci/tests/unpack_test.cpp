// Unpacking artifact sets into catalogs: the round trip of packing, what is
// read and what is not, and every failure with its text.

#include "velmora/oci/unpack.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "set_fixture.hpp"
#include "velmora/model/json_reader.hpp"
#include "velmora/model/record_writer.hpp"
#include "velmora/oci/media_types.hpp"
#include "velmora/signing/signing_input.hpp"

namespace velmora::oci {
namespace {

using testing::blob_of;

// A minimal set: a root index with the given entries (each an EntryConfig
// text and, unless empty, a data layer text).
struct SetBuilder {
  // The set under construction; after the helpers fill it, tests edit its index, manifests, blobs
  // and referrers directly.
  OciArtifactSet set;

  // Fills in only the index fields that unpacking checks. The Failures cases show that a different
  // artifactType or a missing specVersion annotation is rejected.
  SetBuilder() {
    set.index.schema_version = 2;
    set.index.media_type = std::string(kImageIndexMediaType);
    set.index.artifact_type = std::string(kCatalogMediaType);
    set.index.annotations.emplace(kSpecVersionAnnotation, "1.0");
  }
  // Stores the text as a blob with media type "m" through add_blob and returns the digest it is
  // filed under.
  std::string blob(std::string_view text) { return add_blob(set.blobs, text, "m").value().digest; }
  // Adds an entry manifest and lists it; returns its digest.
  std::string entry(std::string_view config, std::vector<std::string> layers, std::optional<std::string> type = {}) {
    // The config is described with media type "c" and each layer with "l". Two calls with the same
    // config, layers and type encode the same manifest, so they share one digest and one map slot.
    OciImageManifest m{.schema_version = 2,
                       .media_type = "m",
                       .artifact_type = type,
                       .config = describe_bytes(config, "c").value(),
                       .layers = {},
                       .subject = {},
                       .annotations = {}};
    // Config and layer bytes are filed under their own digests so that the entry unpacks; tests
    // erase or re-point these to cause missing-blob errors.
    set.blobs[m.config.digest] = blob_of(config);
    for (const std::string& layer : layers) {
      m.layers.push_back(describe_bytes(layer, "l").value());
      set.blobs[m.layers.back().digest] = blob_of(layer);
    }
    OciDescriptor d = describe_bytes(encode_image_manifest(m), "m").value();
    set.manifests[d.digest] = m;
    // Only listing in the index makes a manifest an entry; the empty index at the end of
    // EntriesFollowTheIndex unpacks to no entries.
    set.index.manifests.push_back(d);
    return d.digest;
  }
  void referrer(const std::string& subject, std::optional<std::string> artifact_type, std::string_view config) {
    // The one layer describes the bytes "layer", but its blob is never stored. Trust-manifest
    // referrers still unpack in EntriesFollowTheIndex, so only their config blob is read.
    OciImageManifest m{.schema_version = 2,
                       .media_type = "m",
                       .artifact_type = std::move(artifact_type),
                       .config = describe_bytes(config, "c").value(),
                       .layers = {describe_bytes("layer", "l").value()},
                       .subject = {},
                       .annotations = {}};
    set.blobs[m.config.digest] = blob_of(config);
    // Referrers are filed under the subject's digest in call order, and unpacking keeps that
    // order.
    set.referrers[subject].push_back(m);
  }
};

// Turns an error into text starting with "error: ", so one string comparison covers both success
// and failure.
std::string unpacked_text(const OciArtifactSet& set) {
  auto catalog = unpack_artifact_set(set);
  return catalog ? model::write_catalog(*catalog) : "error: " + catalog.error().text();
}

TEST(UnpackArtifactSet, PackThenUnpackGivesBackTheCatalog) {
  const model::Velmora catalog = testing::small_catalog();
  const OciArtifactSet set = testing::small_set();
  auto back = unpack_artifact_set(set);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, catalog);
  // Compares the written form as well as the model, so members the equality check might not see
  // are also covered.
  EXPECT_EQ(model::write_catalog(*back), model::write_catalog(catalog));
  // Each trust manifest keeps the compact JSON packing wrote as its source,
  // so packing again gives the same signing inputs and the same set.
  for (const model::CatalogEntry& entry : back->entries) {
    for (const model::TrustManifest& manifest : entry.trust_manifests) {
      // The source JSON must equal the compact writing of the manifest; otherwise repacking would
      // change the signing inputs.
      ASSERT_TRUE(manifest.source_json);
      EXPECT_EQ(*manifest.source_json, model::parse_json(model::record_to_json(manifest, model::JsonLayout::Compact)));
    }
  }
  auto again = pack_catalog(*back);
  ASSERT_TRUE(again);
  // Repacking the unpacked catalog must print exactly the same set text.
  EXPECT_EQ(testing::set_text(*again), testing::set_text(set));
}

TEST(UnpackArtifactSet, ManyEntriesComeBackInOrderAndTheFirstFailureIsReported) {
  // Enough entries to be unpacked in several runs at once, each its own.
  model::Velmora catalog = testing::repeated_small_catalog(1200);
  for (std::size_t i = 0; i < catalog.entries.size(); ++i) {
    // Distinct identifiers make every entry manifest differ, so no two entries share a digest or a
    // referrer list.
    catalog.entries[i].identifier = "urn:entry:" + std::to_string(i);
  }
  auto set = pack_catalog(catalog);
  ASSERT_TRUE(set);
  auto back = unpack_artifact_set(*set);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, catalog);

  // Three listings are pointed at digests that no manifest has, and they are changed out of index
  // order. The error names the listing at position 1700, the earliest in the index, not the first
  // one changed.
  set->index.manifests[4000].digest = "sha256:" + std::string(64, 'c');
  set->index.manifests[1700].digest = "sha256:" + std::string(64, 'a');
  set->index.manifests[3000].digest = "sha256:" + std::string(64, 'b');
  auto failed = unpack_artifact_set(*set);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "missing manifest for digest 'sha256:" + std::string(64, 'a') + "'");
}

// Keys are looked up by their leading digits first; keys that all share them
// (many more than ever meet by chance) are found all the same.
TEST(UnpackArtifactSet, KeysSharingTheirLeadingDigitsAreFound) {
  const OciArtifactSet set = testing::small_set();
  const std::string text = unpacked_text(set);
  ASSERT_EQ(text.rfind("error", 0), std::string::npos) << text;

  // Keeps every hex digit but puts eight zeros in front. For example, "sha256:ab…" becomes
  // "sha256:00000000ab…", so every key of the copied set starts the same way.
  auto crowded = [](const std::string& digest) { return "sha256:00000000" + digest.substr(7); };
  // The config and layer digests inside each manifest must follow the renamed blob keys, or their
  // lookups would fail.
  auto crowd_manifest = [&](OciImageManifest m) {
    m.config.digest = crowded(m.config.digest);
    for (OciDescriptor& layer : m.layers) layer.digest = crowded(layer.digest);
    return m;
  };
  OciArtifactSet same = set;
  for (OciDescriptor& listed : same.index.manifests) listed.digest = crowded(listed.digest);
  same.manifests.clear();
  for (const auto& [key, manifest] : set.manifests) same.manifests[crowded(key)] = crowd_manifest(manifest);
  same.referrers.clear();
  for (const auto& [key, list] : set.referrers) {
    for (const OciImageManifest& referrer : list) same.referrers[crowded(key)].push_back(crowd_manifest(referrer));
  }
  same.blobs.clear();
  for (const auto& [key, blob] : set.blobs) same.blobs[crowded(key)] = blob;
  // Adds 300 empty decoy blobs with the same leading zeros, such as "sha256:000000007". They crowd
  // the keys further without matching any real digest.
  for (int k = 0; k < 300; ++k) same.blobs["sha256:00000000" + std::to_string(k)] = Blob{};
  // The crowded set must unpack to the same catalog text as the original set.
  EXPECT_EQ(unpacked_text(same), text);
}

TEST(UnpackArtifactSet, EqualEntriesCarryTheirSharedReferrers) {
  // Equal entry manifests have one digest, so their trust manifests are filed
  // in one list, and each entry unpacked carries all of them.
  model::Velmora catalog = testing::small_catalog();
  // The copy's entry manifest equals entry 0's, so both are filed under one digest.
  catalog.entries.push_back(catalog.entries[0]);
  auto back = unpack_artifact_set(*pack_catalog(catalog));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->entries.size(), 5u);
  // The one list under that digest holds the trust manifests of both copies, so each unpacked
  // entry carries twice what entry 0 had alone.
  EXPECT_EQ(back->entries[0].trust_manifests.size(), 4u);
  EXPECT_EQ(back->entries[0], back->entries[4]);
}

TEST(UnpackArtifactSet, NullsAndExtraMembersComeBack) {
  SetBuilder b;
  // The text "null" makes additionalSignatures present but null, which differs from absent.
  b.set.index.annotations.emplace(kAdditionalSignaturesAnnotation, "null");
  // The members of extraFields are written after the known ones, even "entries", a name the
  // catalog already has.
  b.set.index.annotations.emplace(kExtraFieldsAnnotation, R"({"entries":1,"z":[]})");
  // Annotations outside the known names do not appear in the catalog.
  b.set.index.annotations.emplace("org.other", "ignored");
  // specVersion is taken as raw text and not parsed as JSON, so its quotes come back escaped
  // inside the string.
  b.set.index.annotations[std::string(kSpecVersionAnnotation)] = R"("quoted")";
  // The entry has no artifact type, so its type is empty. Its data comes from the first layer,
  // "null"; the second layer does not reach the output, and the unknown member x-extra is kept.
  b.entry(R"({"identifier":"a","x-extra":{"k":true}})", {"null", "{\"second\":1}"});
  EXPECT_EQ(
      unpacked_text(b.set),
      "{\n  \"specVersion\": \"\\\"quoted\\\"\",\n  \"entries\": [\n    {\n      \"identifier\": \"a\",\n"
      "      \"type\": \"\",\n      \"data\": null,\n      \"x-extra\": {\n        \"k\": true\n      }\n    }\n  ],\n"
      "  \"additionalSignatures\": null,\n  \"entries\": 1,\n  \"z\": []\n}");
  // With an empty extraFields object, no unknown members are kept.
  b.set.index.annotations[std::string(kExtraFieldsAnnotation)] = "{}";
  auto catalog = unpack_artifact_set(b.set);
  ASSERT_TRUE(catalog);
  EXPECT_TRUE(catalog->unknown_members.empty());
  ASSERT_TRUE(catalog->additional_signatures);
  EXPECT_TRUE(catalog->additional_signatures->is_null());
}

TEST(UnpackArtifactSet, EntriesFollowTheIndex) {
  SetBuilder b;
  // A url wins over layers, whose blobs then need not exist.
  const std::string url = b.entry(R"({"identifier":"u","url":"https://x.example/"})", {"1"}, "t/manifest");
  // The url entry still unpacks after its only layer blob is erased, because the url takes its
  // place.
  b.set.blobs.erase(b.set.manifests.at(url).layers[0].digest);
  // The listing's artifactType "t/listed" wins over the manifest's "t/manifest".
  b.set.index.manifests[0].artifact_type = "t/listed";
  // Listed twice; the type from the manifest when the listing has none.
  const std::string data = b.entry(R"({"identifier":"d"})", {"[1]"}, "t/manifest");
  // The second entry is listed twice, so it unpacks as two equal entries, e[1] and e[2], each with
  // the same referrers.
  b.set.index.manifests.push_back(b.set.index.manifests.back());
  // Neither has a type.
  b.entry(R"({"identifier":"n"})", {"\"s\""});
  // Referrers: only trust-manifest manifests count, in list order.
  b.referrer(data, "application/vnd.dev.cosign.simplesigning.v1+json", "not json");
  b.referrer(data, std::string(kTrustManifestMediaType), R"({"contributor":"first"})");
  b.referrer(data, std::nullopt, "not json");
  b.referrer(data, std::string(kTrustManifestMediaType), R"({"contributor":"second"})");
  auto catalog = unpack_artifact_set(b.set);
  ASSERT_TRUE(catalog) << catalog.error().text();
  ASSERT_EQ(catalog->entries.size(), 4u);
  const auto& e = catalog->entries;
  EXPECT_EQ(e[0].identifier, "u");
  EXPECT_EQ(e[0].type, "t/listed");
  EXPECT_EQ(e[0].url, "https://x.example/");
  EXPECT_FALSE(e[0].data);
  EXPECT_EQ(e[1].identifier, "d");
  EXPECT_EQ(e[1].type, "t/manifest");
  EXPECT_EQ(e[1], e[2]);
  ASSERT_EQ(e[1].trust_manifests.size(), 2u);
  EXPECT_EQ(e[1].trust_manifests[0].contributor, "first");
  EXPECT_EQ(e[1].trust_manifests[1].contributor, "second");
  EXPECT_EQ(e[3].type, "");
  // The layer text "\"s\"" is parsed as JSON, which gives the string s.
  EXPECT_EQ(e[3].data, model::JsonValue("s"));

  SetBuilder empty;
  // Manifests and blobs are present, but with nothing listed the catalog has no entries.
  empty.set.manifests = b.set.manifests;
  empty.set.blobs = b.set.blobs;
  EXPECT_EQ(unpacked_text(empty.set), "{\n  \"specVersion\": \"1.0\",\n  \"entries\": []\n}");
}

TEST(UnpackArtifactSet, Failures) {
  struct Case {
    std::string name;
    std::function<void(SetBuilder&)> change;
    std::string error;
  };
  // Every case starts from a set with one sound entry, "ok".
  const std::vector<Case> cases = {
      {"no artifactType", [](SetBuilder& b) { b.set.index.artifact_type.reset(); },
       "OCI index artifactType must be 'application/velmora+json'"},
      {"artifactType in other letter case",
       [](SetBuilder& b) { b.set.index.artifact_type = "Application/Velmora+JSON"; },
       "OCI index artifactType must be 'application/velmora+json'"},
      {"no specVersion, broken host",
       [](SetBuilder& b) {
         // The host annotation is broken too, yet the missing specVersion is reported, so
         // specVersion is checked first.
         b.set.index.annotations.erase(std::string(kSpecVersionAnnotation));
         b.set.index.annotations.emplace(kHostAnnotation, "{");
       },
       "OCI index is missing velmora.specVersion annotation"},
      {"no annotations", [](SetBuilder& b) { b.set.index.annotations.clear(); },
       "OCI index is missing velmora.specVersion annotation"},
      {"broken host before a missing manifest",
       [](SetBuilder& b) {
         // The host error is reported even though every manifest is gone, so the host is read
         // before any entry manifest.
         b.set.index.annotations.emplace(kHostAnnotation, R"({"displayName":1})");
         b.set.manifests.clear();
       },
       "JSON error: invalid type: integer `1`, expected a string at line 1 column 16"},
      {"host followed by text",
       [](SetBuilder& b) { b.set.index.annotations.emplace(kHostAnnotation, R"({"displayName":"h"}x)"); },
       "JSON error: trailing characters at line 1 column 20"},
      {"extensions null", [](SetBuilder& b) { b.set.index.annotations.emplace(kExtensionsAnnotation, "null"); },
       "JSON error: invalid type: null, expected a map at line 1 column 4"},
      {"signature not an object", [](SetBuilder& b) { b.set.index.annotations.emplace(kSignatureAnnotation, "[]"); },
       "JSON error: invalid type: sequence, expected struct Signature at line 1 column 0"},
      {"additionalSignatures not JSON",
       [](SetBuilder& b) { b.set.index.annotations.emplace(kAdditionalSignaturesAnnotation, "nul"); },
       "JSON error: EOF while parsing a value at line 1 column 3"},
      {"extraFields not an object",
       [](SetBuilder& b) { b.set.index.annotations.emplace(kExtraFieldsAnnotation, "\"x\""); },
       "JSON error: invalid type: string \"x\", expected a map at line 1 column 3"},
      {"missing manifest", [](SetBuilder& b) { b.set.index.manifests[0].digest = "sha256:gone"; },
       "missing manifest for digest 'sha256:gone'"},
      {"missing config blob", [](SetBuilder& b) { b.set.manifests.begin()->second.config.digest = "sha256:cfg"; },
       "missing blob for digest 'sha256:cfg'"},
      {"missing layer blob",
       [](SetBuilder& b) {
         // The new entry starts with no layers. Two layers are then added to its stored manifest
         // in place, and their blobs "x" and "y" are never stored. Unpacking finds manifests by
         // their map key, so the digest that no longer matches does not get in the way.
         b.entry(R"({"identifier":"l"})", {});
         b.set.manifests.rbegin()->second;
         OciImageManifest& m = b.set.manifests.at(b.set.index.manifests.back().digest);
         m.layers.push_back(describe_bytes("x", "l").value());
         m.layers.push_back(describe_bytes("y", "l").value());
       },
       "missing blob for digest 'sha256:2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881'"},
      {"no url and no layers", [](SetBuilder& b) { b.entry(R"({"identifier":"it's"})", {}); },
       "entry 'it's' is missing both OCI layer content and external url"},
      {"config without identifier", [](SetBuilder& b) { b.entry(R"({"url":"u"})", {}); },
       "JSON error: missing field `identifier` at line 1 column 11"},
      {"config with null identifier", [](SetBuilder& b) { b.entry(R"({"identifier":null})", {}); },
       "JSON error: invalid type: null, expected a string at line 1 column 18"},
      {"config with null tags", [](SetBuilder& b) { b.entry(R"({"identifier":"i","tags":null})", {}); },
       "JSON error: invalid type: null, expected a sequence at line 1 column 29"},
      {"config followed by a document", [](SetBuilder& b) { b.entry(R"({"identifier":"i"}{})", {}); },
       "JSON error: trailing characters at line 1 column 19"},
      {"data layer not JSON", [](SetBuilder& b) { b.entry(R"({"identifier":"i"})", {"{'a':1}"}); },
       "JSON error: key must be a string at line 1 column 2"},
      {"trust manifest config missing",
       [](SetBuilder& b) {
         // The referrer's layer blob is stored and its config blob removed, so the only missing
         // blob is the config's.
         b.referrer(b.set.index.manifests[0].digest, std::string(kTrustManifestMediaType), "{}");
         OciImageManifest& r = b.set.referrers.begin()->second.back();
         b.set.blobs.erase(r.config.digest);
         b.set.blobs[r.layers[0].digest] = blob_of("layer");
       },
       "missing blob for digest 'sha256:44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a'"},
      {"trust manifest config not a manifest",
       [](SetBuilder& b) {
         // The config is valid JSON, but contributor 1 is not a string.
         b.referrer(b.set.index.manifests[0].digest, std::string(kTrustManifestMediaType), R"({"contributor":1})");
       },
       "JSON error: invalid type: integer `1`, expected a string"},
      {"first faulty entry wins",
       [](SetBuilder& b) {
         // Two faulty entries follow "ok". The one listed first is reported, although the later
         // one's null identifier would also fail.
         b.entry(R"({"identifier":"first"})", {});
         b.entry(R"({"identifier":null})", {});
       },
       "entry 'first' is missing both OCI layer content and external url"},
  };
  for (const Case& c : cases) {
    // Each case starts fresh from one sound entry "ok" with the layer "1".
    SetBuilder b;
    b.entry(R"({"identifier":"ok"})", {"1"});
    c.change(b);
    const OciArtifactSet before = b.set;
    auto catalog = unpack_artifact_set(b.set);
    ASSERT_FALSE(catalog) << c.name;
    EXPECT_EQ(catalog.error().text(), c.error) << c.name;
    // The set must be unchanged after a failed unpack.
    EXPECT_EQ(b.set, before) << c.name;
  }
}

TEST(UnpackArtifactSet, ExtraFieldsAnnotation) {
  // With no annotation, the read succeeds and gives no value.
  EXPECT_EQ(read_extra_fields_annotation({}).value(), std::nullopt);
  // "b" appears twice: the later value, 3, wins, and the members come out in the order a, b.
  auto extra = read_extra_fields_annotation({{"velmora.extraFields", R"({"b":1,"a":2,"b":3})"}});
  ASSERT_TRUE(extra && *extra);
  EXPECT_EQ(model::to_json(model::JsonValue(**extra), model::JsonLayout::Compact), R"({"a":2,"b":3})");
  // A value that is not an object is an error.
  EXPECT_FALSE(read_extra_fields_annotation({{"velmora.extraFields", "1"}}));
}

}  // namespace
}  // namespace velmora::oci
