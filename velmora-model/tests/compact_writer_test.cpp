// The compact writers of the records that OCI artifacts carry: member order
// and skip rules, extra members after the named ones, and the property that
// compact output is the indented output without whitespace outside strings.

#include "velmora/model/compact_writer.hpp"

#include <gtest/gtest.h>

#include "catalog_generator.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/json_reader.hpp"
#include "velmora/model/read_back.hpp"

namespace velmora::model {
namespace {

// The writer appends to `out`, so `out` is declared before the writer and outlives it; the
// callback receives the writer by reference.
template <class F>
std::string compact(F&& write) {
  std::string out;
  CompactJsonWriter w(out);
  write(w);
  return out;
}

// Calls value() on the parse result, which throws if the text does not parse, so every caller
// passes valid JSON.
JsonValue parsed(std::string_view json) { return parse_json(json).value(); }

TEST(CompactWriter, TrustManifestMembersAndSkipRules) {
  TrustManifest m;
  m.contributor = "c";
  // `contributor` is always written, even when it is empty (next line); optional members that are
  // unset are left out.
  EXPECT_EQ(compact([&](auto& w) { write_trust_manifest(w, m); }), R"({"contributor":"c"})");
  EXPECT_EQ(compact([&](auto& w) { write_trust_manifest(w, TrustManifest{}); }), R"({"contributor":""})");

  // Object members inside the value come out sorted by name ("a" before "z", "b" before "y"), and
  // numbers read as doubles keep a fraction: 1e2 becomes 100.0 and -0 becomes -0.0.
  m.additional_signatures = parsed(R"([{"z": 1, "a": {"y": 2, "b": [1e2, -0]}}])");
  m.trust_schema = TrustSchema{.identifier = "t", .version = "1"};
  m.attestations.push_back(Attestation{.type = "a", .uri = "u", .size = 0});
  // An empty but set `extensions` is still written as {}: what decides is whether the member is
  // set, not whether it is empty.
  m.extensions = JsonObject{};
  // Unknown members follow the named ones in byte order ("B" is 0x42, "contributor" starts with
  // 0x63), and an unknown member named like a known one is written again.
  m.unknown_members.insert_or_assign("contributor", JsonValue(5));
  m.unknown_members.insert_or_assign("B", JsonValue(1e2));
  // The output comes from the fields, not from `source_json`, whose different contributor never
  // appears.
  m.source_json = parsed(R"({"contributor": "other"})");
  EXPECT_EQ(compact([&](auto& w) { write_trust_manifest(w, m); }),
            R"({"contributor":"c","additionalSignatures":[{"a":{"b":[100.0,-0.0],"y":2},"z":1}],)"
            R"("trustSchema":{"identifier":"t","version":"1"},"attestations":[{"type":"a","uri":"u","size":0}],)"
            R"("extensions":{},"B":100.0,"contributor":5})");

  // Once they are set, verification methods are written inside trustSchema after version; left
  // empty, they were omitted above.
  m.trust_schema->verification_methods = {"m"};
  EXPECT_EQ(compact([&](auto& w) { write_trust_manifest(w, m); }),
            R"({"contributor":"c","additionalSignatures":[{"a":{"b":[100.0,-0.0],"y":2},"z":1}],)"
            R"("trustSchema":{"identifier":"t","version":"1","verificationMethods":["m"]},)"
            R"("attestations":[{"type":"a","uri":"u","size":0}],"extensions":{},"B":100.0,"contributor":5})");
}

TEST(CompactWriter, RecordsReadInAnyOrderAreWrittenInTheirOwnOrder) {
  // The members arrive shuffled, with the unknown members "z" and "A" mixed among the known ones.
  auto read = load_trust_manifest_from_slice(
      R"({"z":1,"provenance":[{"signatureRef":"s","relation":"r"}],"subject":{"digest":"d","version":"v","identifier":"i"},)"
      R"("A":null,"signature":{"jws":"j","expiresAt":"e","signer":"s"},"contributor":"c"})");
  ASSERT_TRUE(read.has_value()) << read.error().text();
  // Known members come out in the record's fixed order, required members missing from the input
  // (subject type, signature profile and issuedAt, provenance sourceId) are written as empty
  // strings, and unknown members come out in name order, "A" before "z".
  EXPECT_EQ(compact([&](auto& w) { write_trust_manifest(w, *read); }),
            R"({"contributor":"c","subject":{"identifier":"i","version":"v","type":"","digest":"d"},)"
            R"("signature":{"signer":"s","profile":"","issuedAt":"","expiresAt":"e","jws":"j"},)"
            R"("provenance":[{"relation":"r","sourceId":"","signatureRef":"s"}],"A":null,"z":1})");

  // An empty optional version is left out, while identifier, type and digest are written even when
  // empty.
  EXPECT_EQ(record_to_json(Subject{}, JsonLayout::Compact), R"({"identifier":"","type":"","digest":""})");
  EXPECT_EQ(compact([&](auto& w) { write_host_info(w, HostInfo{}); }), R"({"displayName":""})");
  EXPECT_EQ(record_to_json(Publisher{.identifier = "p", .identity_type = "did"}, JsonLayout::Compact),
            R"({"identifier":"p","displayName":"","identityType":"did"})");
  EXPECT_EQ(record_to_json(ProvenanceLink{.registry_uri = "r"}, JsonLayout::Compact),
            R"({"relation":"","sourceId":"","registryUri":"r"})");
  // Text values are escaped on output: the quote and the line feed become \" and \n.
  EXPECT_EQ(record_to_json(Attestation{.description = "\"\n"}, JsonLayout::Compact),
            R"({"type":"","uri":"","description":"\"\n"})");
  // An empty expiresAt is left out, unlike signer, profile and issuedAt.
  EXPECT_EQ(compact([&](auto& w) { write_signature(w, Signature{.jws = "x"}); }),
            R"({"signer":"","profile":"","issuedAt":"","jws":"x"})");
}

TEST(CompactWriter, UnknownMembersFollowInNameOrderWhateverTheOtherNames) {
  JsonObject unknown;
  unknown.insert_or_assign("tags", JsonValue(1));
  unknown.insert_or_assign("a", JsonValue());
  EXPECT_EQ(compact([&](CompactJsonWriter& w) {
              w.json().begin_object();
              w.json().name("tags");
              w.json().value(JsonValue(JsonArray{}));
              // An empty set of unknown members writes nothing and adds no comma.
              write_unknown_members(w, JsonObject{});
              // The writer does not check names already written, so "tags" appears twice and the
              // unknown members sort among themselves only.
              write_unknown_members(w, unknown);
              w.json().end_object();
            }),
            R"({"tags":[],"a":null,"tags":1})");
}

// The indented text with every space and line feed outside strings removed.
std::string without_layout(std::string_view indented) {
  // Drops layout bytes only outside string literals and keeps everything else, quotes included.
  std::string out;
  bool in_string = false;
  bool escaped = false;
  for (char c : indented) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        // Flags the next byte so that an escaped quote does not end the string.
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\n') {
      continue;
    }
    out.push_back(c);
  }
  return out;
}

template <Record R>
void expect_compact_is_indented_without_layout(const R& record) {
  const std::string compact_text = record_to_json(record, JsonLayout::Compact);
  EXPECT_EQ(compact_text, without_layout(record_to_json(record, JsonLayout::Indented)));
  // There is no line feed anywhere, even inside strings, because writers escape it as \n.
  EXPECT_EQ(compact_text.find('\n'), std::string::npos);
}

TEST(CompactWriter, CompactIsIndentedWithoutLayoutForEveryRecord) {
  // A fixed seed makes every run see the same 150 catalogs; the argument cycles through 1 to 5.
  test::CatalogGenerator gen(23);
  int manifests = 0;
  for (int round = 0; round < 150; ++round) {
    auto catalog = parse_catalog_bytes(gen.catalog(1 + round % 5));
    ASSERT_TRUE(catalog.has_value()) << catalog.error().text();
    expect_compact_is_indented_without_layout(*catalog);
    if (catalog->host) {
      expect_compact_is_indented_without_layout(*catalog->host);
      // A compact host record must read back to an equal record, so writing loses nothing the
      // reader keeps.
      const std::string text = compact([&](auto& w) { write_host_info(w, *catalog->host); });
      EXPECT_EQ(load_host_info_from_str(text).value(), *catalog->host);
    }
    if (catalog->signature) {
      expect_compact_is_indented_without_layout(*catalog->signature);
      const std::string text = compact([&](auto& w) { write_signature(w, *catalog->signature); });
      EXPECT_EQ(load_signature_from_str(text).value(), *catalog->signature);
    }
    for (const CatalogEntry& e : catalog->entries) {
      expect_compact_is_indented_without_layout(e);
      if (e.publisher) expect_compact_is_indented_without_layout(*e.publisher);
      for (const TrustManifest& m : e.trust_manifests) {
        ++manifests;
        expect_compact_is_indented_without_layout(m);
        if (m.subject) expect_compact_is_indented_without_layout(*m.subject);
        if (m.trust_schema) expect_compact_is_indented_without_layout(*m.trust_schema);
        for (const Attestation& a : m.attestations) expect_compact_is_indented_without_layout(a);
        for (const ProvenanceLink& p : m.provenance) expect_compact_is_indented_without_layout(p);
        // The config blob reads back as an equal manifest holding the blob's value.
        const std::string blob = compact([&](auto& w) { write_trust_manifest(w, m); });
        auto back = load_trust_manifest_from_slice(blob);
        ASSERT_TRUE(back.has_value()) << back.error().text() << "\n" << blob;
        EXPECT_EQ(*back, m);
        // A manifest that was read keeps the whole parsed document it came from, so `source_json`
        // equals the parsed blob.
        EXPECT_EQ(back->source_json, parse_json(blob).value());
      }
    }
  }
  // Checks that the generator produced enough manifests for the round-trip checks above to mean
  // something.
  EXPECT_GT(manifests, 100);
}

}  // namespace
}  // namespace velmora::model
