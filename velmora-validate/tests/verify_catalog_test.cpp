/*
 * Tests of verify_catalog, which takes catalog text and returns a report that holds its
 * validation, the result of the catalog signature, and, for each entry, the artifact check and the
 * check of each trust manifest, together with an overall conformance level. The fixture builds
 * catalogs as JSON values, signs them with test signers and turns them into text with
 * model::to_json before verifying. Every DID document and artifact is fetched through a recording
 * fetcher, so the tests check the order of fetches as well as the results. A test changes
 * `options` or the fetcher's documents before calling verify, and clears `asked` when it checks
 * fetches case by case.
 */
#include "velmora/validate/verify_catalog.hpp"

#include <gtest/gtest.h>

#include "velmora/model/catalog_reader.hpp"
#include "velmora/signing/canonical_json.hpp"
#include "velmora/signing/strict_reader.hpp"
#include "velmora/validate/subject_match.hpp"
#include "verify_fixture.hpp"

namespace velmora::validate {
namespace {

using namespace test;

// Default inline payload of data_entry; any JSON value may take its place, null included.
const JsonValue kData = object({{"tool", "lint"}, {"version", 2}});

// The digest of an inline entry is taken over these canonical bytes, and the "inline data" case
// shows that such a digest verifies.
std::string canonical(const JsonValue& value) { return *signing::canonical_bytes_of_value(value); }

// Catalogs of signed entries: an operator signs the catalog, the publisher
// of "urn:qor:example.com:..." identifiers and a third party sign manifests.
class VerifyCatalog : public ::testing::Test {
 protected:
  // Its DID document is fetched only when the catalog carries a signature, so in the unsigned
  // tests the publisher's document is the first fetch.
  TestSigner operator_signer{"did:web:operator.example"};
  // Manifests signed by this DID come out with `publisher` true for the "urn:qor:example.com:"
  // entries, while those of third_party come out false.
  TestSigner publisher{"did:web:example.com"};
  TestSigner third_party{"did:web:audit.example"};
  // Records each URL it is asked for, in order, in `asked`, and answers from `documents`; erasing
  // an entry there makes that fetch fail.
  RecordingFetcher fetcher;
  // A fixed present keeps time-dependent checks the same on every run; a test may still change
  // base_url or trusted_signers on this member before verify.
  ValidationOptions options{.now = test_now()};

  // Serves every signer's DID document so that signatures can be checked; without it a signature
  // is Unverifiable, as the unreachable-publisher case shows.
  void SetUp() override {
    fetcher.serve(operator_signer);
    fetcher.serve(publisher);
    fetcher.serve(third_party);
  }

  /// An entry carrying `data` inline, with the digest of its canonical form.
  static JsonValue data_entry(std::string identifier, const JsonValue& data = kData) {
    // With `data` set to nullptr the digest is that of canonical null, and the entry still
    // verifies.
    return object({{"identifier", std::move(identifier)},
                   {"type", "application/json"},
                   {"data", data},
                   {"digest", sha256_digest(canonical(data))}});
  }

  /// An entry pointing at `url`, with the digest of `content`.
  static JsonValue url_entry(std::string identifier, std::string url, std::string_view content) {
    // The digest covers `content`, not what the fetcher serves at `url`, so a test can make the
    // two differ to get a digest mismatch.
    return object({{"identifier", std::move(identifier)},
                   {"type", "application/json"},
                   {"url", std::move(url)},
                   {"digest", sha256_digest(content)}});
  }

  /// A trust manifest about `entry`, signed by `signer` as its contributor.
  static JsonValue manifest(const JsonValue& entry, const TestSigner& signer) {
    // The subject copies identifier, type and digest from the entry; `find` is dereferenced, so
    // the entry must have identifier and type.
    const JsonObject& e = entry.as_object();
    // An entry without a digest gets an empty digest in the subject.
    JsonValue m = object({{"contributor", signer.did},
                          {"subject", object({{"identifier", *e.find("identifier")},
                                              {"type", *e.find("type")},
                                              {"digest", e.contains("digest") ? *e.find("digest") : JsonValue("")}})},
                          {"signature", signer.signature()}});
    // Signing comes after every member is set, so a member added later (as in `tampered`) makes
    // the signature fail, unless the manifest is signed again as `changed` does.
    signer.sign(m, kManifestTyp);
    return m;
  }

  /// `entry` with `manifests` as its trust manifests.
  static JsonValue with_manifests(JsonValue entry, JsonArray manifests) {
    // The manifests are added as they are, already signed, so putting them into the entry leaves
    // their signatures intact.
    member(entry, "trustManifests") = std::move(manifests);
    return entry;
  }

  /// A catalog with a host and `entries`, signed by the operator when `signed_catalog`.
  JsonValue catalog(JsonArray entries, bool signed_catalog = true) const {
    // The operator signs only after the entries and their manifests are in place, so the catalog
    // signature covers all of them.
    JsonValue c = object(
        {{"specVersion", "1.0"}, {"host", object({{"displayName", "Example"}})}, {"entries", std::move(entries)}});
    if (signed_catalog) {
      member(c, "signature") = operator_signer.signature();
      // Without this step the catalog has no signature member, and the operator's DID document is
      // never fetched.
      operator_signer.sign(c, kCatalogTyp);
    }
    return c;
  }

  // Checks that the text was accepted; if it was not, the expectation fails and an empty report
  // comes back, so later checks fail instead of reading a missing value.
  VerificationReport verify(const JsonValue& document) {
    auto report = verify_catalog(model::to_json(document), options, fetcher);
    EXPECT_TRUE(report.has_value()) << report.error().text();
    return report.value_or(VerificationReport{});
  }

  // Lists the validation errors as "path: message", used only to explain a failed expectation.
  static std::vector<std::string> error_messages(const VerificationReport& report) {
    std::vector<std::string> messages;
    for (const auto& issue : report.validation.errors) messages.push_back(issue.path + ": " + issue.message);
    return messages;
  }
};

// The catalog validates only as Discoverable, yet the publisher's endorsement raises the verified
// level to Trusted; the catalog is authorized only when trusted_signers names the operator's DID
// exactly.
TEST_F(VerifyCatalog, ATrustedCatalogEndToEnd) {
  const JsonValue entry = data_entry("urn:qor:example.com:lint");
  const JsonValue document = catalog({with_manifests(entry, {manifest(entry, publisher)})});
  const auto report = verify(document);

  EXPECT_TRUE(report.validation.valid) << ::testing::PrintToString(error_messages(report));
  EXPECT_EQ(report.validation.conformance, ConformanceLevel::Discoverable);
  EXPECT_EQ(report.conformance, ConformanceLevel::Trusted);
  EXPECT_EQ(report.catalog_signature, CheckResult::verified());
  EXPECT_FALSE(report.catalog_authorized);
  ASSERT_EQ(report.entries.size(), 1u);
  const EntryVerification& e = report.entries[0];
  EXPECT_EQ(e.identifier, "urn:qor:example.com:lint");
  EXPECT_EQ(e.index, 0u);
  EXPECT_EQ(e.artifact, CheckResult::verified());
  EXPECT_TRUE(e.publisher_endorsed);
  EXPECT_FALSE(e.endorsement_failed);
  ASSERT_EQ(e.manifests.size(), 1u);
  const ManifestVerification& m = e.manifests[0];
  EXPECT_EQ(m.signature, CheckResult::verified());
  EXPECT_EQ(m.release_binding, CheckResult::verified());
  EXPECT_EQ(m.contributor, "did:web:example.com");
  EXPECT_EQ(m.signer, "did:web:example.com");
  EXPECT_TRUE(m.publisher);
  // Only DID documents are fetched: the operator's for the catalog signature, then the
  // publisher's; inline data needs no fetch.
  EXPECT_EQ(fetcher.asked, (std::vector<std::string>{operator_signer.document_url(), publisher.document_url()}));

  // A trailing dot is enough to stop the DID from matching.
  options.trusted_signers = {"did:web:operator.example."};
  EXPECT_FALSE(verify(document).catalog_authorized);
  options.trusted_signers = {"did:web:other.example", "did:web:operator.example"};
  EXPECT_TRUE(verify(document).catalog_authorized);
}

// Naming the operator as trusted does not authorize a catalog that carries no signature, yet the
// publisher's endorsement still makes it Trusted.
TEST_F(VerifyCatalog, WithoutCatalogSignatureTheCatalogCanStillBeTrusted) {
  const JsonValue entry = data_entry("urn:qor:example.com:lint");
  options.trusted_signers = {"did:web:operator.example"};
  const auto report = verify(catalog({with_manifests(entry, {manifest(entry, publisher)})}, false));
  EXPECT_EQ(report.catalog_signature, CheckResult::absent());
  EXPECT_FALSE(report.catalog_authorized);
  EXPECT_EQ(report.conformance, ConformanceLevel::Trusted);
  EXPECT_EQ(fetcher.asked, std::vector<std::string>{publisher.document_url()});
}

// All DID documents are fetched first, each only once, and then the artifacts in entry order; the
// middle entry has no manifests, and its artifact is reported absent even though it carries data.
TEST_F(VerifyCatalog, FetchesInDocumentOrder) {
  const JsonValue first = url_entry("urn:qor:example.com:a", "https://cdn.example/a.json", "A");
  const JsonValue second = data_entry("urn:x:no-manifests");
  const JsonValue third = url_entry("urn:qor:example.com:c", "https://cdn.example/c.json", "C");
  fetcher.documents["https://cdn.example/a.json"] = "A";
  fetcher.documents["https://cdn.example/c.json"] = "C";
  const auto report = verify(catalog({with_manifests(first, {manifest(first, publisher), manifest(first, third_party)}),
                                      second, with_manifests(third, {manifest(third, third_party)})}));
  // The third party signs two manifests: its document is fetched for the first only.
  EXPECT_EQ(fetcher.asked, (std::vector<std::string>{operator_signer.document_url(), publisher.document_url(),
                                                     third_party.document_url(), "https://cdn.example/a.json",
                                                     "https://cdn.example/c.json"}));
  ASSERT_EQ(report.entries.size(), 3u);
  EXPECT_EQ(report.entries[0].artifact, CheckResult::verified());
  EXPECT_EQ(report.entries[1].artifact, CheckResult::absent());
  EXPECT_TRUE(report.entries[1].manifests.empty());
  EXPECT_EQ(report.entries[2].artifact, CheckResult::verified());
  // The third entry's artifact verifies, but it is endorsed only by the third party, so it counts
  // as not publisher-endorsed.
  EXPECT_FALSE(report.entries[2].publisher_endorsed);
  EXPECT_FALSE(report.entries[2].manifests[0].publisher);
}

// Each case gives one entry with a publisher manifest, the expected artifact result and the
// artifact URLs that should be fetched.
TEST_F(VerifyCatalog, ChecksEveryKindOfArtifact) {
  struct Case {
    std::string name;
    JsonValue entry;
    std::optional<std::string> base_url;
    CheckResult expected;
    std::vector<std::string> fetched;  // after the two DID documents
  };
  // When an entry has both inline data and a url, the data is checked and the url is never
  // fetched.
  const auto both = [] {
    JsonValue e = data_entry("urn:qor:example.com:x");
    member(e, "url") = "https://cdn.example/never";
    return e;
  }();
  // The served "A" does not match the digest of "something else", so the fetch happens and the
  // check fails.
  const auto other_digest = [] {
    JsonValue e = url_entry("urn:qor:example.com:x", "https://cdn.example/a.json", "something else");
    return e;
  }();
  // The algorithm is refused before any fetch.
  const auto weak_digest = [] {
    JsonValue e = data_entry("urn:qor:example.com:x");
    member(e, "digest") = "md5:00";
    return e;
  }();
  const Case cases[] = {
      {"inline data", data_entry("urn:qor:example.com:x"), {}, CheckResult::verified(), {}},
      {"inline null", data_entry("urn:qor:example.com:x", nullptr), {}, CheckResult::verified(), {}},
      {"data and url", both, {}, CheckResult::verified(), {}},
      {"https url",
       url_entry("urn:qor:example.com:x", "https://cdn.example/a.json", "A"),
       {},
       CheckResult::verified(),
       {"https://cdn.example/a.json"}},
      {"relative url without base",
       url_entry("urn:qor:example.com:x", "a.json", "A"),
       {},
       CheckResult::failed("the entry url is not a URL: " +
                           std::string(platform::to_string(platform::UrlError::relative_without_base))),
       {}},
      {"relative url with base",
       url_entry("urn:qor:example.com:x", "../a.json", "A"),
       "https://cdn.example/dir/index",
       CheckResult::verified(),
       {"https://cdn.example/a.json"}},
      {"base that is no URL",
       url_entry("urn:qor:example.com:x", "a.json", "A"),
       "not a url",
       CheckResult::failed("the entry url is not a URL: " +
                           std::string(platform::to_string(platform::UrlError::relative_without_base))),
       {}},
      {"http url",
       url_entry("urn:qor:example.com:x", "http://cdn.example/a.json", "A"),
       {},
       CheckResult::unverifiable("only https artifacts are fetched"),
       {}},
      {"nothing served",
       url_entry("urn:qor:example.com:x", "https://cdn.example/gone", "A"),
       {},
       CheckResult::unverifiable("cannot fetch the artifact: nothing at https://cdn.example/gone"),
       {"https://cdn.example/gone"}},
      {"other content",
       other_digest,
       {},
       CheckResult::failed("the content does not match the entry digest"),
       {"https://cdn.example/a.json"}},
      {"weak digest", weak_digest, {}, CheckResult::failed("digest algorithm 'md5' is weaker than SHA-256"), {}},
  };
  fetcher.documents["https://cdn.example/a.json"] = "A";
  // A signed catalog is read as a whole value for its signature, an unsigned
  // one is not: the entries come out the same.
  for (const bool signed_catalog : {false, true}) {
    for (const Case& c : cases) {
      const std::string name = c.name + (signed_catalog ? " (signed catalog)" : "");
      // Clears the fetches of earlier cases so that only this case's fetches are compared.
      fetcher.asked.clear();
      // Cases with an empty base_url set it back to none, so no base carries over from the case
      // before.
      options.base_url = c.base_url;
      const auto report = verify(catalog({with_manifests(c.entry, {manifest(c.entry, publisher)})}, signed_catalog));
      const EntryVerification& e = report.entries.at(0);
      EXPECT_EQ(e.artifact, c.expected) << name << ": " << e.artifact.reason();
      // Expected order: the operator's document when the catalog is signed, then the publisher's,
      // then the artifact URLs of the case.
      std::vector<std::string> expected_fetches{publisher.document_url()};
      if (signed_catalog) expected_fetches.insert(expected_fetches.begin(), operator_signer.document_url());
      expected_fetches.insert(expected_fetches.end(), c.fetched.begin(), c.fetched.end());
      EXPECT_EQ(fetcher.asked, expected_fetches) << name;
      // Endorsement follows the artifact: Verified endorses, Failed marks the endorsement failed,
      // and Unverifiable does neither.
      EXPECT_EQ(e.publisher_endorsed, c.expected.is(CheckStatus::Verified)) << name;
      EXPECT_EQ(e.endorsement_failed, c.expected.is(CheckStatus::Failed)) << name;
    }
  }
}

// Each case breaks the link between manifest and entry, yet keeps a valid signature.
TEST_F(VerifyCatalog, JudgesTheReleaseBinding) {
  const JsonValue entry = data_entry("urn:qor:example.com:x");
  // Edits copies of the entry and its manifest and then signs the manifest again, so only the
  // release binding can fail.
  const auto changed = [&](std::function<void(JsonValue & entry, JsonValue & manifest)> change) {
    JsonValue e = entry;
    JsonValue m = manifest(entry, publisher);
    change(e, m);
    publisher.sign(m, kManifestTyp);
    return with_manifests(e, {m});
  };
  // The typed entry lets the subject-mismatch reason come from check_subject_matches_entry instead
  // of a copied message.
  const model::CatalogEntry typed_entry = *model::parse_record<model::CatalogEntry>(model::to_json(entry));
  // Differs from the entry only in its identifier; type and digest are the same.
  model::Subject other_subject{
      .identifier = "urn:qor:example.com:y", .type = "application/json", .digest = *typed_entry.digest};
  struct Case {
    std::string name;
    JsonValue entry;
    std::string reason;
  };
  const Case cases[] = {
      {"signer is not the contributor",
       changed([](JsonValue&, JsonValue& m) { member(m, "contributor") = "did:web:other.example"; }),
       "the signer is not the contributor"},
      {"entry without digest", changed([](JsonValue& e, JsonValue&) { e.as_object().erase("digest"); }),
       "the entry has no digest"},
      {"entry with empty digest", changed([](JsonValue& e, JsonValue&) { member(e, "digest") = ""; }),
       "the entry has no digest"},
      {"no subject", changed([](JsonValue&, JsonValue& m) { m.as_object().erase("subject"); }),
       "the manifest has no subject"},
      {"subject without type", changed([](JsonValue&, JsonValue& m) { member(member(m, "subject"), "type") = ""; }),
       "the subject is incomplete"},
      {"subject of another entry",
       changed([](JsonValue&, JsonValue& m) { member(member(m, "subject"), "identifier") = "urn:qor:example.com:y"; }),
       check_subject_matches_entry(typed_entry, other_subject).at(0).message},
  };
  for (const Case& c : cases) {
    fetcher.asked.clear();
    // The catalog is unsigned, so the one fetch is the publisher's document; a failed binding
    // leaves the artifact unchecked and absent.
    const auto report = verify(catalog({c.entry}, false));
    const EntryVerification& e = report.entries.at(0);
    EXPECT_EQ(e.manifests.at(0).signature, CheckResult::verified()) << c.name;
    EXPECT_EQ(e.manifests.at(0).release_binding, CheckResult::failed(c.reason)) << c.name;
    EXPECT_EQ(e.artifact, CheckResult::absent()) << c.name;
    EXPECT_EQ(fetcher.asked.size(), 1u) << c.name;
  }
}

// The catalog is Trusted only if no publisher endorsement is contradicted; failures of other
// contributors and unreachable documents do not count as contradictions.
TEST_F(VerifyCatalog, DecidesEndorsementsAndTheTrustedLevel) {
  const JsonValue good = data_entry("urn:qor:example.com:good");
  const JsonValue endorsed = with_manifests(good, {manifest(good, publisher)});
  // The extension is added after signing, so the publisher's signature on this manifest fails.
  const JsonValue tampered = [&] {
    const JsonValue e = data_entry("urn:qor:example.com:bad");
    JsonValue m = manifest(e, publisher);
    member(m, "extensions") = object({{"com.example.added", true}});
    return with_manifests(e, {m});
  }();
  // The third party's subject gets a version after signing and its binding fails, while the
  // publisher's manifest, listed second, still endorses the entry.
  const JsonValue third_party_fails = [&] {
    const JsonValue e = data_entry("urn:qor:example.com:mixed");
    JsonValue m = manifest(e, third_party);
    member(member(m, "subject"), "version") = "9";
    return with_manifests(e, {m, manifest(e, publisher)});
  }();
  // A manifest with no signature and no subject.
  const JsonValue unsigned_only = [&] {
    JsonValue e = data_entry("urn:qor:example.com:unsigned");
    return with_manifests(e, {object({{"contributor", "did:web:example.com"}, {"extensions", object({{"a", 1}})}})});
  }();

  // One contradicted endorsement keeps the catalog from trusted.
  const auto contradicted = verify(catalog({endorsed, tampered}, false));
  EXPECT_TRUE(contradicted.entries[0].publisher_endorsed);
  EXPECT_EQ(contradicted.entries[1].manifests[0].signature, CheckResult::failed("the signature does not verify"));
  EXPECT_TRUE(contradicted.entries[1].endorsement_failed);
  EXPECT_FALSE(contradicted.entries[1].publisher_endorsed);
  // One endorsed entry is not enough when another entry's publisher signature fails: the level
  // stays Discoverable.
  EXPECT_EQ(contradicted.conformance, ConformanceLevel::Discoverable);

  // A failing manifest of someone else does not count against the publisher.
  const auto mixed = verify(catalog({third_party_fails}, false));
  EXPECT_EQ(mixed.entries[0].manifests[0].release_binding.status(), CheckStatus::Failed);
  EXPECT_TRUE(mixed.entries[0].publisher_endorsed);
  EXPECT_FALSE(mixed.entries[0].endorsement_failed);

  // An unsigned manifest is neither checked nor bound.
  const auto unsigned_report = verify(catalog({unsigned_only}, false));
  const ManifestVerification& u = unsigned_report.entries[0].manifests.at(0);
  EXPECT_EQ(u.signature, CheckResult::absent());
  EXPECT_EQ(u.release_binding, CheckResult::absent());
  EXPECT_EQ(u.signer, std::nullopt);
  EXPECT_FALSE(u.publisher);
  EXPECT_EQ(unsigned_report.entries[0].artifact, CheckResult::absent());

  // A publisher whose document cannot be fetched neither endorses nor fails.
  fetcher.documents.erase(publisher.document_url());
  const auto unreachable = verify(catalog({endorsed}, false));
  EXPECT_EQ(unreachable.entries[0].manifests[0].signature.status(), CheckStatus::Unverifiable);
  EXPECT_FALSE(unreachable.entries[0].publisher_endorsed);
  EXPECT_FALSE(unreachable.entries[0].endorsement_failed);
  EXPECT_EQ(unreachable.conformance, ConformanceLevel::Discoverable);
}

// Without a host the level is Minimal, even though the entry is endorsed.
TEST_F(VerifyCatalog, ACatalogWithoutHostStaysMinimal) {
  const JsonValue entry = data_entry("urn:qor:example.com:lint");
  JsonValue document = catalog({with_manifests(entry, {manifest(entry, publisher)})}, false);
  document.as_object().erase("host");
  const auto report = verify(document);
  EXPECT_TRUE(report.entries[0].publisher_endorsed);
  EXPECT_EQ(report.conformance, ConformanceLevel::Minimal);
}

// An entry with both data and url fails validation, yet the signature and the artifact are still
// checked; only the level drops to Minimal.
TEST_F(VerifyCatalog, VerifiesAnInvalidCatalogAllTheSame) {
  JsonValue entry = data_entry("urn:qor:example.com:lint");
  member(entry, "url") = "https://cdn.example/also";
  const auto report = verify(catalog({with_manifests(entry, {manifest(entry, publisher)})}));
  EXPECT_FALSE(report.validation.valid);
  EXPECT_EQ(report.catalog_signature, CheckResult::verified());
  EXPECT_EQ(report.entries[0].artifact, CheckResult::verified());
  EXPECT_EQ(report.conformance, ConformanceLevel::Minimal);
}

// A trailing comma is not JSON: the error is of kind Json and its text is built from the strict
// reader's error.
TEST_F(VerifyCatalog, RefusesTextsThatAreNotCatalogs) {
  const std::string not_json = "{\"specVersion\": \"1.0\",}";
  const auto bad_json = verify_catalog(not_json, options, fetcher);
  ASSERT_FALSE(bad_json.has_value());
  EXPECT_EQ(bad_json.error().kind(), VerifyError::Kind::Json);
  EXPECT_EQ(
      bad_json.error().text(),
      "not a valid JSON document: " + signing::TrustError::json(signing::parse_json_strict(not_json).error()).text());

  // What the strict reader refuses is reported first, whether the model
  // reads the text or not, and with or without a catalog signature.
  const std::string signature = R"("signature":{"signer":"did:web:operator.example","profile":"p","jws":"a..b"})";
  // Duplicate keys, at the top, inside an entry's data, with or without a signature member, and a
  // byte that is not UTF-8 are refused as Json; entries that are an object instead of an array are
  // refused as Catalog.
  const std::pair<std::string, VerifyError::Kind> texts[] = {
      {R"({"specVersion":"1.0","specVersion":"1.0"})", VerifyError::Kind::Json},
      {"{" + signature + R"(,"specVersion":"1.0","specVersion":"1.0"})", VerifyError::Kind::Json},
      {R"({"entries":1,"entries":2})", VerifyError::Kind::Json},
      {R"({"entries":[{"identifier":"a","type":"t","data":{"k":1,"k":2}}]})", VerifyError::Kind::Json},
      {"{" + signature + R"(,"entries":[{"identifier":"a","type":"t","data":{"k":1,"k":2}}]})",
       VerifyError::Kind::Json},
      {"{\"specVersion\":\"1.0\",\"host\":{\"displayName\":\"\xff\"}}", VerifyError::Kind::Json},
      {R"({"entries":{}})", VerifyError::Kind::Catalog},
      {"{" + signature + R"(,"entries":{}})", VerifyError::Kind::Catalog},
  };
  for (const auto& [text, kind] : texts) {
    const auto refused = verify_catalog(text, options, fetcher);
    ASSERT_FALSE(refused.has_value()) << text;
    EXPECT_EQ(refused.error().kind(), kind) << text;
    const auto strict = signing::parse_json_strict(text);
    // When the strict reader accepts a text, the error is the model reader's, prefixed as not a
    // document; otherwise it is the strict reader's JSON error.
    EXPECT_EQ(refused.error().text(),
              strict ? "not an Velmora document: " + model::parse_catalog_bytes(text).error().text()
                     : "not a valid JSON document: " + signing::TrustError::json(strict.error()).text())
        << text;
  }

  // "[]" is valid JSON but not an object, so it is refused as Catalog, with a message from the
  // model reader that starts with "JSON error: ".
  const auto array = verify_catalog("[]", options, fetcher);
  ASSERT_FALSE(array.has_value());
  EXPECT_EQ(array.error().kind(), VerifyError::Kind::Catalog);
  EXPECT_EQ(array.error().text(), "not an Velmora document: " + model::parse_catalog_bytes("[]").error().text());
  EXPECT_TRUE(array.error().text().starts_with("not an Velmora document: JSON error: ")) << array.error().text();
  // No refused text caused a fetch: verification stops before reaching the fetcher.
  EXPECT_TRUE(fetcher.asked.empty());
}

}  // namespace
}  // namespace velmora::validate
