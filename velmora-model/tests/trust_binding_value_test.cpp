// Trust manifests as JSON values: the members the writers write, extra
// members replacing named ones of the same name, number forms kept, and the
// source JSON taking no part.

#include <gtest/gtest.h>

#include "catalog_generator.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/json_reader.hpp"
#include "velmora/model/json_writer.hpp"
#include "velmora/model/record_value.hpp"
#include "velmora/model/record_writer.hpp"

namespace velmora::model {
namespace {

// Converts TrustManifest records to JSON values with trust_manifest_to_value and compares them
// with compact JSON through as_text. The tests show that keys in the value come out in name order
// while the text writer keeps the record's order. They show that extra members overwrite named
// members of the same name, that integer and float forms survive, and that source_json is ignored.
// For generated catalogs, the value equals the writer's text parsed back.
std::string as_text(const std::expected<JsonValue, JsonError>& v) {
  return v ? to_json(*v, JsonLayout::Compact) : "error: " + v.error().text();
}

TEST(TrustManifestToValue, MembersAsTheWritersWriteThem) {
  TrustManifest m;
  EXPECT_EQ(as_text(trust_manifest_to_value(m)), R"({"contributor":""})");
  m.contributor = "c";
  EXPECT_EQ(as_text(trust_manifest_to_value(m)), R"({"contributor":"c"})");

  // The first attestation leaves size unset and no size is written. The second sets 0 and "size":0
  // appears, so presence decides, not the value.
  m.attestations.push_back(Attestation{.type = "t", .uri = "u"});
  m.attestations.push_back(Attestation{.type = "t", .uri = "u", .size = 0});
  m.extensions = JsonObject{};
  m.subject = Subject{.identifier = "s", .version = "1"};
  m.trust_schema = TrustSchema{.identifier = "i", .verification_methods = {"a", "b"}};
  // additionalSignatures takes any JSON. Its keys come out as a then b, and the third element of b
  // stays 1.0.
  m.additional_signatures = parse_json(R"({"b": [1, -1, 1.0], "a": null})").value();
  EXPECT_EQ(as_text(trust_manifest_to_value(m)),
            R"({"additionalSignatures":{"a":null,"b":[1,-1,1.0]},"attestations":[{"type":"t","uri":"u"},)"
            R"({"size":0,"type":"t","uri":"u"}],"contributor":"c","extensions":{},)"
            R"("subject":{"digest":"","identifier":"s","type":"","version":"1"},)"
            R"("trustSchema":{"identifier":"i","verificationMethods":["a","b"],"version":""}})");

  const JsonValue value = trust_manifest_to_value(m).value();
  const JsonObject& second = value.as_object().find("attestations")->as_array().at(1).as_object();
  // The size of 0 is held as an unsigned integer and the 1.0 as a double, not folded into one
  // number kind.
  EXPECT_TRUE(second.find("size")->is_unsigned());
  EXPECT_TRUE(value.as_object().find("additionalSignatures")->as_object().find("b")->as_array()[2].is_double());
}

TEST(TrustManifestToValue, ExtraMembersComeLastAndReplaceNamedOnes) {
  TrustManifest m;
  m.contributor = "c";
  // In the value, the extra "contributor" overwrites contributor "c", and the signature's extra
  // "jws" likewise replaces "sig".
  m.unknown_members.insert_or_assign("contributor", JsonValue(5));
  m.unknown_members.insert_or_assign("x", JsonValue(1.0));
  m.unknown_members.insert_or_assign("y", JsonValue(1));
  m.signature = Signature{.signer = "s", .jws = "sig"};
  m.signature->unknown_members.insert_or_assign("jws", JsonValue("replaced"));
  EXPECT_EQ(
      as_text(trust_manifest_to_value(m)),
      R"({"contributor":5,"signature":{"issuedAt":"","jws":"replaced","profile":"","signer":"s"},"x":1.0,"y":1})");

  // The text writer writes such a name twice instead.
  EXPECT_EQ(record_to_json(m, JsonLayout::Compact),
            R"({"contributor":"c","signature":{"signer":"s","profile":"","issuedAt":"","jws":"sig","jws":"replaced"},)"
            R"("contributor":5,"x":1.0,"y":1})");
}

TEST(TrustManifestToValue, SourceJsonTakesNoPart) {
  TrustManifest m;
  m.contributor = "c";
  // source_json differs from the fields, yet the value is built from the fields alone.
  m.source_json = parse_json(R"({"contributor": "other", "z": 1})").value();
  EXPECT_EQ(as_text(trust_manifest_to_value(m)), R"({"contributor":"c"})");
}

// Without repeated names, the value holds exactly what the writer writes.
TEST(TrustManifestToValue, EqualsTheWrittenManifestReadAsAValue) {
  test::CatalogGenerator gen(7);
  int manifests = 0;
  for (int round = 0; round < 100; ++round) {
    auto catalog = parse_catalog_bytes(gen.catalog(3));
    ASSERT_TRUE(catalog.has_value());
    for (const CatalogEntry& e : catalog->entries) {
      for (const TrustManifest& m : e.trust_manifests) {
        ++manifests;
        // For each generated manifest, the value must equal the compact text parsed back as JSON.
        EXPECT_EQ(trust_manifest_to_value(m).value(), parse_json(record_to_json(m, JsonLayout::Compact)).value());
      }
    }
  }
  // Guards against the loop passing without comparing enough manifests.
  EXPECT_GT(manifests, 50);
}

}  // namespace
}  // namespace velmora::model
