// The signing input: the canonical form without additionalSignatures and
// without the signature's jws, the value itself left unchanged.

#include "velmora/signing/signing_input.hpp"

#include <gtest/gtest.h>

#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/json_writer.hpp"
#include "velmora/signing/canonical_json.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace velmora::signing {
namespace {

// On a failed read, EXPECT_TRUE records the failure and a default value is returned, so the rest
// of the case still runs.
model::JsonValue read(std::string_view text) {
  auto v = parse_json_strict(text);
  EXPECT_TRUE(v) << v.error().text();
  return v ? std::move(*v) : model::JsonValue();
}

// Strips the value in place and then writes it canonically, giving a second route to compare with
// signing_input_of_value.
std::string stripped(std::string_view text) {
  model::JsonValue v = read(text);
  strip_signature_members(v);
  return *canonical_bytes_of_value(v);
}

struct Case {
  std::string input;
  std::string expected;
};

TEST(SigningInput, Table) {
  // Only a top-level object loses additionalSignatures, and only its signature object, when it is
  // an object, loses jws. Nested members, a top-level jws and non-object tops stay. Keys come out
  // sorted, and 1.0 and 2e0 become 1 and 2.
  const Case cases[] = {
      {R"({"name":"c","additionalSignatures":[{"jws":"x"}],
           "signature":{"signer":"did:web:a","profile":"did-web-v1","issuedAt":"t1","expiresAt":"t2","jws":"e..s"}})",
       R"({"name":"c","signature":{"expiresAt":"t2","issuedAt":"t1","profile":"did-web-v1","signer":"did:web:a"}})"},
      {R"({"signature":"text","jws":"top","additionalSignatures":null})", R"({"jws":"top","signature":"text"})"},
      {R"({"signature":{"additionalSignatures":1,"jws":"x","other":[1]}})",
       R"({"signature":{"additionalSignatures":1,"other":[1]}})"},
      {R"({"entries":[{"signature":{"jws":"inner"},"additionalSignatures":[]}],"data":{"signature":{"jws":"d"}}})",
       R"({"data":{"signature":{"jws":"d"}},"entries":[{"additionalSignatures":[],"signature":{"jws":"inner"}}]})"},
      {R"({"b":[1.0,2e0],"a":{"y":null,"x":true}})", R"({"a":{"x":true,"y":null},"b":[1,2]})"},
      {R"([{"additionalSignatures":1}])", R"([{"additionalSignatures":1}])"},
      {R"("additionalSignatures")", R"("additionalSignatures")"},
  };
  for (const Case& c : cases) {
    const model::JsonValue value = read(c.input);
    // A copy taken before the call shows that signing_input_of_value leaves its argument
    // untouched.
    const model::JsonValue before = value;
    auto input = signing_input_of_value(value);
    ASSERT_TRUE(input) << c.input;
    EXPECT_EQ(*input, c.expected) << c.input;
    EXPECT_EQ(value, before) << "the value is left unchanged";
    EXPECT_EQ(stripped(c.input), c.expected) << "stripping in place gives the same form";
  }
}

TEST(SigningInput, OrderSpacingAndEscapesDoNotMatter) {
  auto a = signing_input_of_value(read(R"({"a":"\u00e9\/","b":{"d":1,"c":2},"signature":{"jws":"1","s":1}})"));
  auto b =
      signing_input_of_value(read("{ \"b\" : { \"c\" : 2, \"d\" : 1 },\n\"signature\":{\"s\":1,\"jws\":\"2\"},"
                                  " \"a\" : \"\xC3\xA9/\" }"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

TEST(SigningInput, NonFiniteNumberIsAJsonError) {
  model::JsonObject o;
  // JSON text cannot express infinity, so the value is built directly to reach the canonical
  // writer's refusal.
  o.insert_or_assign("n", model::JsonValue(std::numeric_limits<double>::infinity()));
  auto r = signing_input_of_value(model::JsonValue(std::move(o)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "JSON error: invalid float value");
}

}  // namespace
}  // namespace velmora::signing

namespace velmora::signing {
namespace {

TEST(ManifestSigningInput, UnchangedManifestIsSignedAsItCame) {
  auto catalog = model::parse_catalog_str(
      R"({"entries":[{"trustManifests":[{"contributor":"c","attestations":[],"subject":null,"n":1.50,)"
      R"("signature":{"signer":"s","jws":"x"},"additionalSignatures":[1]}]}]})");
  ASSERT_TRUE(catalog.has_value());
  model::TrustManifest& m = catalog->entries[0].trust_manifests[0];
  auto input = signing_input_of_manifest(m);
  ASSERT_TRUE(input.has_value());
  // Signed from the content as read: 1.50 is written canonically as 1.5, and jws and
  // additionalSignatures are gone.
  EXPECT_EQ(*input, R"({"attestations":[],"contributor":"c","n":1.5,"signature":{"signer":"s"},"subject":null})");

  // Changed in memory: the record's own members, by the write rules.
  m.contributor = "d";
  input = signing_input_of_manifest(m);
  ASSERT_TRUE(input.has_value());
  // After the change the expected text drops attestations and subject and shows issuedAt and
  // profile as empty strings, the form the record's members write to.
  EXPECT_EQ(*input, R"({"contributor":"d","n":1.5,"signature":{"issuedAt":"","profile":"","signer":"s"}})");
}

}  // namespace
}  // namespace velmora::signing
