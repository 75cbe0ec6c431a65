/*
 * Tests for verify_jws_signature, select_verification_key and method_id_matches. The run helper
 * builds a Signing with default values, applies an optional change before signing and another
 * after it, signs with the chosen header text, and serves the signer's DID document through a
 * fresh RecordingFetcher. It then reparses the signature member and verifies it, returning the
 * result together with every URL the fetcher was asked for. Cases that fail a local check expect
 * no fetch, and cases that judge the fetched document expect exactly one. The caching test shares
 * one VerifyContext across many calls and checks the fetch list and the DidDocumentWork counts it
 * keeps.
 */
#include "velmora/validate/verify_signature.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "velmora/model/catalog_reader.hpp"
#include "velmora/signing/strict_reader.hpp"
#include "verify_fixture.hpp"

namespace velmora::validate {

// The counts by name in failure messages.
void PrintTo(const DidDocumentWork& work, std::ostream* out) {
  *out << "{fetches " << work.fetches << ", reads " << work.reads << ", methods_indexed " << work.methods_indexed
       << ", keys_read " << work.keys_read << "}";
}

namespace {

using namespace test;

// One signature check: the object signed, its header, the signer's document.
struct Signing {
  TestSigner signer{"did:web:example.com"};
  // Members initialize in declaration order, so this uses the signer above it. The signature has
  // no jws yet; run adds it after the before hook.
  JsonValue object = object_with_signature(signer.signature());
  // The catalog typ by default. Before hooks replace this text to test header checks, and run
  // signs with it exactly as written.
  std::string header = signer.header(kCatalogTyp);
  SignedDocumentKind kind = SignedDocumentKind::Catalog;
  // A copy taken at construction. Before hooks may edit it, and run serves it unless document_text
  // is set.
  JsonValue did_document = signer.did_document();
  std::optional<std::string> document_text;  // served instead of did_document
  // When false, the fetcher's table stays empty, so the fetch fails with "nothing at" and the URL.
  bool serve = true;

  // Static so that SignedCatalog can build the same unsigned object for any signer.
  static JsonValue object_with_signature(JsonValue signature) {
    return test::object({{"specVersion", "1.0"}, {"signature", std::move(signature)}});
  }
  // Adds an empty value if the member is absent, and returns a reference that hooks edit in place.
  JsonValue& signature() { return member(object, "signature"); }
};

struct Outcome {
  CheckResult result;
  std::vector<std::string> asked;
};

// Changes made in before are covered by the jws, because signing happens after them. Changes made
// in after break the link between object, signature and jws. The fetcher is new on each call, so
// asked lists only this run's requests.
Outcome run(const std::function<void(Signing&)>& before = {}, const std::function<void(Signing&)>& after = {}) {
  Signing s;
  if (before) before(s);
  s.signer.sign_with_header(s.object, s.header);
  if (after) after(s);
  RecordingFetcher fetcher;
  // document_text lets a case serve text that a JsonValue cannot hold, such as invalid JSON or a
  // repeated member.
  if (s.serve) fetcher.documents[s.signer.document_url()] = s.document_text.value_or(model::to_json(s.did_document));
  // Reparsed from the JSON text so that edits from the after hook to the signature member reach
  // the verifier as a model::Signature.
  const auto signature = model::parse_record<model::Signature>(model::to_json(s.signature()));
  EXPECT_TRUE(signature.has_value());
  // now is fixed at 2025-01-01T00:00:00Z, so the issuedAt and expiresAt cases give the same result
  // on every run.
  const VerifyContext context{.base_url = std::nullopt, .now = utc_date_time(test_now()), .fetcher = fetcher};
  return {verify_jws_signature(context, *signature, s.kind, s.object), fetcher.asked};
}

// A change before signing, a change after it, and the outcome expected.
struct Case {
  std::string name;
  std::function<void(Signing&)> before;
  std::function<void(Signing&)> after;
  CheckResult expected;
};

// Reads the jws that sign_with_header stored. Hooks use it to rebuild or cut that text.
std::string jws_of(Signing& s) { return std::string(member(s.signature(), "jws").as_string()); }

TEST(VerifyJwsSignature, VerifiesASignatureOverTheSignedObject) {
  // The default case verifies and fetches only the signer's own document, once.
  const auto outcome = run();
  EXPECT_EQ(outcome.result, CheckResult::verified());
  EXPECT_EQ(outcome.asked, std::vector<std::string>{"https://example.com/.well-known/did.json"});

  // The kind and the typ change together. additionalSignatures is added before signing and does
  // not stop the signature from verifying.
  const auto manifest = run([](Signing& s) {
    s.kind = SignedDocumentKind::TrustManifest;
    s.header = s.signer.header(kManifestTyp);
    member(s.object, "additionalSignatures") = JsonArray{"ignored"};
  });
  EXPECT_EQ(manifest.result, CheckResult::verified());
}

TEST(VerifyJwsSignature, ReportsTheFirstLocalCheckThatFailsWithoutFetching) {
  // Replaces the header text that run signs with, so a case can try any header while the jws
  // itself stays well formed.
  const auto header = [](std::string text) { return [text](Signing& s) { s.header = text; }; };
  // Rebuilds the jws as header "." middle "." signature (or nothing).
  const auto jws = [](std::string_view middle, bool keep_signature) {
    return [middle, keep_signature](Signing& s) {
      // Kept in a local string so the string_views below stay valid while the jws member is
      // reassigned.
      const std::string j = jws_of(s);
      const std::string_view text = j;
      // The header is the text up to the first dot, and the signature is the text after the last
      // dot. For "h..s", middle "e30" gives "h.e30.s", which has a payload; middle "." gives
      // "h...s", which has four segments; and dropping the signature gives "h..".
      const std::string_view header_segment = text.substr(0, text.find('.'));
      const std::string_view signature_segment = text.substr(text.rfind('.') + 1);
      member(s.signature(), "jws") = std::string(header_segment) + "." + std::string(middle) + "." +
                                     std::string(keep_signature ? signature_segment : "");
    };
  };
  // Sets a string member of the signature before signing, so the jws still matches and only the
  // member's own check can fail.
  const auto signature_member = [](std::string name, std::string value) {
    return [name, value](Signing& s) { member(s.signature(), name) = value; };
  };
  // The same kid that the default signer's header carries.
  const std::string kid = "did:web:example.com#key-1";
  // None of these cases should reach the fetcher. In "issued later", +00:59 puts 01:00 at 00:01Z,
  // one minute after now. In "expired now", +01:00 puts 01:00 at exactly 00:00Z, and an expiry
  // equal to now is expected to fail. The "jwk and x5c" header holds both members, and the
  // expected reason names "jwk".
  const Case cases[] = {
      {"profile",
       signature_member("profile", "did-web-v2\n"),
       {},
       CheckResult::unverifiable("the signer profile \"did-web-v2\\n\" is not supported")},
      {"attached", {}, jws("e30", true), CheckResult::failed("the jws is not a detached compact serialization")},
      {"four segments", {}, jws(".", true), CheckResult::failed("the jws is not a detached compact serialization")},
      {"empty signature segment",
       {},
       jws("", false),
       CheckResult::failed("the jws is not a detached compact serialization")},
      {"header array", header("[]"), {}, CheckResult::failed("the jws header is invalid: header is not a JSON object")},
      {"alg",
       header(R"({"alg":"ES384","kid":")" + kid + R"(","typ":"velmora+jws"})"),
       {},
       CheckResult::failed("the jws algorithm \"ES384\" is not ES256")},
      {"no typ",
       header(R"({"alg":"ES256","kid":")" + kid + R"("})"),
       {},
       CheckResult::failed("the jws typ \"\" is not \"velmora+jws\"")},
      {"manifest typ on a catalog",
       header(R"({"alg":"ES256","kid":")" + kid + R"(","typ":"velmora-trust-manifest+jws"})"),
       {},
       CheckResult::failed("the jws typ \"velmora-trust-manifest+jws\" is not \"velmora+jws\"")},
      {"jwk and x5c",
       header(R"({"alg":"ES256","kid":")" + kid + R"(","typ":"velmora+jws","x5c":[],"jwk":null})"),
       {},
       CheckResult::failed("the jws header must not contain \"jwk\"")},
      {"x5u",
       header(R"({"alg":"ES256","kid":")" + kid + R"(","typ":"velmora+jws","x5u":1})"),
       {},
       CheckResult::failed("the jws header must not contain \"x5u\"")},
      {"signer with upper case",
       signature_member("signer", "did:web:Example.com"),
       {},
       CheckResult::failed("the signer is not a root did:web DID")},
      {"signer with a port",
       signature_member("signer", "did:web:example.com%3A443"),
       {},
       CheckResult::failed("the signer is not a root did:web DID")},
      {"kid without fragment",
       header(R"({"alg":"ES256","kid":"did:web:example.com#","typ":"velmora+jws"})"),
       {},
       CheckResult::failed("the jws kid \"did:web:example.com#\" is not the signer followed by a fragment")},
      {"kid with a path",
       header(R"({"alg":"ES256","kid":"did:web:example.com#a/b","typ":"velmora+jws"})"),
       {},
       CheckResult::failed("the jws kid \"did:web:example.com#a/b\" is not the signer followed by a fragment")},
      {"kid of another signer",
       header(R"({"alg":"ES256","kid":"did:web:example.org#key-1","typ":"velmora+jws"})"),
       {},
       CheckResult::failed("the jws kid \"did:web:example.org#key-1\" is not the signer followed by a fragment")},
      {"issuedAt",
       signature_member("issuedAt", "2024-06-01"),
       {},
       CheckResult::failed("issuedAt is not an RFC 3339 timestamp")},
      {"issued later",
       signature_member("issuedAt", "2025-01-01T01:00:00+00:59"),
       {},
       CheckResult::failed("issued in the future, at 2025-01-01T01:00:00+00:59")},
      {"expiresAt",
       signature_member("expiresAt", "soon"),
       {},
       CheckResult::failed("expiresAt is not an RFC 3339 timestamp")},
      {"expired now",
       signature_member("expiresAt", "2025-01-01T01:00:00+01:00"),
       {},
       CheckResult::failed("expired at 2025-01-01T01:00:00+01:00")},
  };
  // Each case runs with fresh state. The reason is printed on failure so a mismatch can be read
  // directly.
  for (const Case& c : cases) {
    const auto outcome = run(c.before, c.after);
    EXPECT_EQ(outcome.result, c.expected) << c.name << ": " << outcome.result.reason();
    // An empty fetch list shows that each of these checks fails before the DID document is
    // requested.
    EXPECT_TRUE(outcome.asked.empty()) << c.name;
  }
}

TEST(VerifyJwsSignature, AcceptsTheEdgesOfTheValidityPeriod) {
  // 02:00+02:00 is 00:00Z, so a signature issued exactly at now is accepted.
  const auto issued_now = run([](Signing& s) { member(s.signature(), "issuedAt") = "2025-01-01T02:00:00+02:00"; });
  EXPECT_EQ(issued_now.result, CheckResult::verified());
  // An expiry one millisecond after now is still within the validity period.
  const auto expires_later = run([](Signing& s) { member(s.signature(), "expiresAt") = "2025-01-01T00:00:00.001Z"; });
  EXPECT_EQ(expires_later.result, CheckResult::verified());
}

// Every local check passes in these cases, so each run fetches the document once. The result then
// depends on what the document holds or on the signature bytes.
TEST(VerifyJwsSignature, JudgesTheFetchedDocumentKeyAndSignature) {
  const std::string not_json = "{\"id\": \"did:web:example.com\",}";
  // The expected reason is built from the strict parser's own error text, so the test does not
  // depend on that parser's wording.
  const auto reader_error = signing::TrustError::json(signing::parse_json_strict(not_json).error()).text();
  // Edits the first verification method's publicKeyJwk before signing, so only the key check can
  // fail.
  const auto jwk_member = [](std::string name, JsonValue value) {
    return [name, value](Signing& s) {
      member(member(member(s.did_document, "verificationMethod").as_array()[0], "publicKeyJwk"), name) = value;
    };
  };
  // The last case cuts four base64url characters from the jws. Those characters carry three bytes,
  // so the signature decodes to fewer than 64 bytes and is rejected before any verification.
  const Case cases[] = {
      {"no document",
       [](Signing& s) { s.serve = false; },
       {},
       CheckResult::unverifiable("cannot fetch the DID document: nothing at https://example.com/.well-known/did.json")},
      {"not JSON",
       [&](Signing& s) { s.document_text = not_json; },
       {},
       CheckResult::failed("the DID document is not valid JSON: " + reader_error)},
      {"repeated member",
       [](Signing& s) { s.document_text = R"({"id":"did:web:example.com","id":"x"})"; },
       {},
       CheckResult::failed(
           "the DID document is not valid JSON: " +
           signing::TrustError::json(signing::parse_json_strict(R"({"id":"did:web:example.com","id":"x"})").error())
               .text())},
      {"document id",
       [](Signing& s) { member(s.did_document, "id") = "did:web:example.org"; },
       {},
       CheckResult::failed("the DID document id is not \"did:web:example.com\"")},
      {"private key",
       jwk_member("d", nullptr),
       {},
       CheckResult::failed("invalid JWK: the key contains private key material")},
      {"key of another curve",
       jwk_member("crv", "P-384"),
       {},
       CheckResult::failed("invalid JWK: crv must be \"P-256\"")},
      {"another key",
       [](Signing& s) {
         // Serves a second signer's public key in place of the signing key. The document is
         // otherwise valid, so the signature check itself is what fails.
         member(member(s.did_document, "verificationMethod").as_array()[0], "publicKeyJwk") =
             TestSigner{"did:web:example.com"}.jwk();
       },
       {},
       CheckResult::failed("the signature does not verify")},
      {"object changed after signing",
       {},
       [](Signing& s) { member(s.object, "specVersion") = "1.1"; },
       CheckResult::failed("the signature does not verify")},
      {"jws signature not 64 bytes",
       {},
       [](Signing& s) { member(s.signature(), "jws") = jws_of(s).substr(0, jws_of(s).size() - 4); },
       CheckResult::failed("invalid JWS: the signature is not a 64-byte base64url value")},
  };
  for (const Case& c : cases) {
    const auto outcome = run(c.before, c.after);
    EXPECT_EQ(outcome.result, c.expected) << c.name << ": " << outcome.result.reason();
    // One fetch per case shows that the document was requested before the failure was reported.
    EXPECT_EQ(outcome.asked.size(), 1u) << c.name;
  }
}

// The signed object and the parsed signature of one catalog signature by `signer`.
struct SignedCatalog {
  JsonValue object;
  model::Signature signature;

  // Signs with the catalog typ, then reparses the stored signature member into the record that
  // verify_jws_signature takes.
  explicit SignedCatalog(const TestSigner& signer) : object(Signing::object_with_signature(signer.signature())) {
    signer.sign(object, kCatalogTyp);
    signature = *model::parse_record<model::Signature>(model::to_json(member(object, "signature")));
  }
};

// Many signatures of one signer under many key identifiers, with those of a
// second signer between them, and of two signers whose documents cannot be
// had: each document is fetched, parsed and indexed once in the run, and
// each key identifier's key is read once, however many signatures ask.
TEST(VerifyJwsSignature, ReadsEachDidDocumentOncePerRun) {
  // 400 signatures over five signer slots give 160 for many_keys and 80 each for the other three.
  // The 160 spread over 40 fragments, so each key identifier is used four times.
  constexpr std::size_t kKeys = 40;
  constexpr std::size_t kSignatures = 400;
  TestSigner many_keys{"did:web:example.com"};
  TestSigner one_key{"did:web:example.org"};
  TestSigner absent{"did:web:absent.example"};
  TestSigner garbled{"did:web:garbled.example"};
  JsonArray methods;
  JsonArray assertions;
  for (std::size_t k = 0; k < kKeys; ++k) {
    // Method ids are absolute, and the assertionMethod entries are the relative "#key-N" forms.
    // Each method carries the same public key, so every fragment verifies.
    const std::string fragment = "#key-" + std::to_string(k);
    methods.push_back(object({{"id", many_keys.did + fragment},
                              {"type", "JsonWebKey"},
                              {"controller", many_keys.did},
                              {"publicKeyJwk", many_keys.jwk()}}));
    assertions.push_back(fragment);
  }
  RecordingFetcher fetcher;
  fetcher.documents[many_keys.document_url()] =
      model::to_json(object({{"id", many_keys.did}, {"verificationMethod", methods}, {"assertionMethod", assertions}}));
  fetcher.serve(one_key);
  // Served text that the strict parser rejects. It is fetched and read, but no methods are indexed
  // from it.
  fetcher.documents[garbled.document_url()] = "{";
  const std::string garbled_reason = "the DID document is not valid JSON: " +
                                     signing::TrustError::json(signing::parse_json_strict("{").error()).text();

  const VerifyContext context{.base_url = std::nullopt, .now = utc_date_time(test_now()), .fetcher = fetcher};
  // many_keys fills two of the five slots, so it signs twice as often as each other signer.
  const TestSigner* const signers[] = {&many_keys, &many_keys, &one_key, &absent, &garbled};
  std::size_t key_uses = 0;
  for (std::size_t s = 0; s < kSignatures; ++s) {
    const TestSigner& signer = *signers[s % 5];
    // The fragment changes before SignedCatalog signs, so each many_keys signature carries a
    // different kid, cycling from key-0 to key-39.
    if (&signer == &many_keys) many_keys.fragment = "key-" + std::to_string(key_uses++ % kKeys);
    // An absent document is expected to be reported as unverifiable, while a garbled one is
    // expected to fail outright.
    const CheckResult expected =
        &signer == &absent
            ? CheckResult::unverifiable("cannot fetch the DID document: nothing at " + absent.document_url())
        : &signer == &garbled ? CheckResult::failed(garbled_reason)
                              : CheckResult::verified();
    const SignedCatalog signed_catalog(signer);
    EXPECT_EQ(
        verify_jws_signature(context, signed_catalog.signature, SignedDocumentKind::Catalog, signed_catalog.object),
        expected)
        << s;
  }
  // Each URL appears once, in order of first use (signatures 0, 2, 3 and 4), so failed fetches are
  // not repeated either. The work counts are 4 fetches, 3 reads because the absent document gives
  // no text, 2 × 40 + 2 = 82 methods indexed, and 40 + 1 = 41 keys read.
  EXPECT_EQ(fetcher.asked, (std::vector<std::string>{many_keys.document_url(), one_key.document_url(),
                                                     absent.document_url(), garbled.document_url()}));
  // The two readable documents hold kKeys methods and kKeys references, and
  // one method and one reference; kKeys + 1 keys are asked for.
  EXPECT_EQ(context.did_documents.work(),
            (DidDocumentWork{.fetches = 4, .reads = 3, .methods_indexed = 2 * kKeys + 2, .keys_read = kKeys + 1}));
}

// Key selection over DID documents written out in full.
TEST(SelectVerificationKey, ChoosesTheOneAuthorizedMethod) {
  const std::string did = "did:web:example.com";
  const std::string kid = "did:web:example.com#k";
  // A placeholder compared by equality. The expected "jwk" result shows that
  // select_verification_key returns the value as listed, with no JWK validation.
  const JsonValue jwk = object({{"kty", "EC"}});
  // Builds a method whose controller may be absent and whose key may be left out, for the
  // controller and publicKeyJwk cases.
  const auto full_method = [&](JsonValue id, std::optional<JsonValue> controller, bool with_jwk) {
    JsonValue m = object({{"id", std::move(id)}});
    if (controller) member(m, "controller") = *controller;
    if (with_jwk) member(m, "publicKeyJwk") = jwk;
    return m;
  };
  const auto method = [&](JsonValue id) { return full_method(std::move(id), JsonValue(did), true); };
  // The id defaults to the DID under test, so most cases vary only the methods and the assertion
  // references.
  const auto document = [&](JsonValue methods, JsonValue assertions, JsonValue id = "did:web:example.com") {
    return object({{"id", std::move(id)},
                   {"verificationMethod", std::move(methods)},
                   {"assertionMethod", std::move(assertions)}});
  };
  struct Case {
    std::string name;
    JsonValue document;
    std::string expected;  // "jwk" for the key, else the reason
  };
  // Methods may be listed or embedded, with ids or references in absolute or relative form.
  // Anything other than exactly one match that is authorized, has a controller and has a key is
  // rejected with the reason given.
  const Case cases[] = {
      {"absolute id, absolute reference", document(JsonArray{method(kid)}, JsonArray{kid}), "jwk"},
      {"absolute id, relative reference", document(JsonArray{method(kid)}, JsonArray{"#k"}), "jwk"},
      {"relative id, absolute reference", document(JsonArray{method("#k")}, JsonArray{kid}), "jwk"},
      {"embedded in assertionMethod", document(JsonArray{}, JsonArray{method("#k")}), "jwk"},
      {"other members ignored", document(JsonArray{1, "x", method("#other"), method(kid)}, JsonArray{2, kid}), "jwk"},
      {"jwk of any type",
       document(JsonArray{[&] {
                  auto m = method(kid);
                  // A number in place of a key object. It is returned as is, so the case expects
                  // its JSON text "7".
                  member(m, "publicKeyJwk") = 7;
                  return m;
                }()},
                JsonArray{kid}),
       "7"},
      {"not an object", JsonArray{}, "the DID document id is not \"did:web:example.com\""},
      {"id missing", object({{"verificationMethod", JsonArray{method(kid)}}}),
       "the DID document id is not \"did:web:example.com\""},
      {"id differs", document(JsonArray{method(kid)}, JsonArray{kid}, "did:web:example.org"),
       "the DID document id is not \"did:web:example.com\""},
      {"not authorized", document(JsonArray{method(kid)}, JsonArray{"#other", "k"}),
       "assertionMethod does not authorize \"did:web:example.com#k\""},
      {"a DID that begins alike",
       document(JsonArray{method("did:web:example.com.evil#k")}, JsonArray{"did:web:example.com.evil#k"}),
       "assertionMethod does not authorize \"did:web:example.com#k\""},
      {"assertionMethod not an array", document(JsonArray{method(kid)}, kid),
       "assertionMethod does not authorize \"did:web:example.com#k\""},
      {"authorized but not listed", document(JsonArray{method("#other")}, JsonArray{kid}),
       "\"did:web:example.com#k\" selects 0 verification methods, not one"},
      {"listed twice", document(JsonArray{method(kid), method("#k")}, JsonArray{kid}),
       "\"did:web:example.com#k\" selects 2 verification methods, not one"},
      {"listed and embedded", document(JsonArray{method(kid)}, JsonArray{method(kid)}),
       "\"did:web:example.com#k\" selects 2 verification methods, not one"},
      {"controller differs",
       document(JsonArray{full_method(kid, JsonValue("did:web:example.org"), true)}, JsonArray{kid}),
       "the controller of \"did:web:example.com#k\" is not \"did:web:example.com\""},
      {"controller missing", document(JsonArray{full_method(kid, std::nullopt, true)}, JsonArray{kid}),
       "the controller of \"did:web:example.com#k\" is not \"did:web:example.com\""},
      {"no publicKeyJwk", document(JsonArray{full_method(kid, JsonValue(did), false)}, JsonArray{kid}),
       "\"did:web:example.com#k\" has no publicKeyJwk"},
  };
  for (const Case& c : cases) {
    const auto selected = select_verification_key(c.document, did, kid);
    // Maps the result to a single string: the error text, "jwk" for the placeholder key, or else
    // the JSON text of whatever was selected.
    const std::string got = !selected ? selected.error() : *selected == jwk ? "jwk" : model::to_json(*selected);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(MethodIdMatches, NamesTheKidByAbsoluteOrRelativeId) {
  struct Case {
    std::string did;
    std::string kid;
    JsonValue method;
    bool expected;
  };
  const std::string did = "did:web:example.com";
  const auto with_id = [](JsonValue id) { return object({{"id", std::move(id)}}); };
  // The kid can be matched by an absolute id or by a "#fragment" id relative to the DID. A DID
  // that only begins alike, a kid without its DID, an id that is not a string, or a value that is
  // not an object gives false. An id equal to a non-DID kid matches, and with an empty DID the kid
  // "#k" matches the id "#k".
  const Case cases[] = {
      {did, did + "#k", with_id(did + "#k"), true},
      {did, did + "#k", with_id("#k"), true},
      {did, did + "#", with_id("#"), true},
      {did, did + "#k", with_id("#k2"), false},
      {did, did + "#k", with_id("did:web:example.com.evil#k"), false},
      {did, "did:web:example.com.evil#k", with_id("#k"), false},
      {did, "#k", with_id("#k"), false},
      {did, "urn:x:key", with_id("urn:x:key"), true},
      {did, did + "#k", with_id(7), false},
      {did, did + "#k", JsonValue(did + "#k"), false},
      {"", "#k", with_id("#k"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(method_id_matches(c.did, c.kid, c.method), c.expected)
        << c.did << " " << c.kid << " " << model::to_json(c.method);
  }
}

}  // namespace
}  // namespace velmora::validate
