// The trust rules of an entry: its digest, its trust manifests, their
// signatures, subjects, schemas, attestations and provenance, and the
// signer-profile and time-window warnings of signed manifests.

#include "validation_fixture.hpp"

namespace velmora::validate {
namespace {

using testing::catalog_of;
using testing::detached_jws;
using testing::expect_cases;
using testing::kDigest;
using testing::validate_text;
using Lines = std::vector<std::string>;

// Path prefix of the first manifest of the first entry, which most expected lines below start
// with.
const std::string kM = "catalog.entries[0].trustManifests[0]";
// ES256, a kid made of the signer did:web:a plus a fragment, and the manifest typ; this header
// passes every error check and every profile warning.
const std::string kGoodHeader = R"({"alg":"ES256","kid":"did:web:a#k1","typ":"velmora-trust-manifest+jws"})";

// An entry of identifier urn:a, type t, with `digest` (none when empty)
// and the manifests `manifests`.
std::string entry_with(std::string_view manifests, std::string_view digest = kDigest) {
  // The entry has a URL, so only trust rules can fire. An empty digest argument leaves the member
  // out, which is not the same as "digest":"" (that case is tested on its own). Arguments are
  // spliced in unescaped.
  std::string entry = R"({"identifier":"urn:a","type":"t","url":"https://x")";
  if (!digest.empty()) entry += R"(,"digest":")" + std::string(digest) + "\"";
  return entry + R"(,"trustManifests":[)" + std::string(manifests) + "]}";
}

// The defaults give a manifest with no issue at all, as the first test checks, so each test
// changes only the fields it is about. Field values go into the JSON unescaped.
struct SignedManifest {
  std::string contributor = "did:web:a";
  std::string signer = "did:web:a";
  std::string profile = "did-web-v1";
  std::string issued_at = "2025-01-01T00:00:00Z";
  std::string expires_at = "2030-01-01T00:00:00Z";  // none when empty
  std::string header = kGoodHeader;
  std::string jws;  // detached_jws(header) when empty
  // Matches the entry from entry_with in identifier, type and digest, and has no version, like
  // that entry, so no subject mismatch arises.
  std::string subject = R"({"identifier":"urn:a","type":"t","digest":")" + kDigest + R"("})";  // none when empty

  // Members come in contributor, subject, signature order. An empty subject or expires_at drops
  // that member, and an empty jws falls back to the detached form of header, so a test can set
  // either one.
  std::string json() const {
    std::string s = R"({"contributor":")" + contributor + "\"";
    if (!subject.empty()) s += R"(,"subject":)" + subject;
    s += R"(,"signature":{"signer":")" + signer + R"(","profile":")" + profile + R"(","issuedAt":")" + issued_at + "\"";
    if (!expires_at.empty()) s += R"(,"expiresAt":")" + expires_at + "\"";
    s += R"(,"jws":")" + (jws.empty() ? detached_jws(header) : jws) + "\"}}";
    return s;
  }
};

// A catalog of one entry; the argument is the text of the manifest list, so several manifests
// joined by commas also work.
std::string one(std::string_view manifest) { return catalog_of(entry_with(manifest)); }

TEST(TrustManifestRules, AWellFormedSignedManifestHasNoIssue) {
  const auto o = validate_text(one(SignedManifest{}.json()));
  // The streamed element is evaluated only when the expectation fails, that is when the list is
  // not empty, so indexing [0] is in range.
  EXPECT_TRUE(o.errors.empty()) << o.errors[0];
  EXPECT_TRUE(o.warnings.empty()) << o.warnings[0];
}

TEST(TrustManifestRules, Substance) {
  const std::string not_substantive = "manifest-not-substantive | " + kM +
                                      " | trust manifest must contain at least one of a signature, a trustSchema, "
                                      "non-empty attestations or provenance, or non-empty extensions, and must "
                                      "otherwise be omitted entirely";
  // Contributor and subject alone are not substance, nor are empty lists or empty extensions. An
  // extension with a bad key still counts as substance and gives only its key error. Contributor
  // rules are shown on manifests that are otherwise substantive.
  expect_cases({
      {"a contributor alone", one(R"({"contributor":"did:web:a"})"), {not_substantive}},
      {"empty lists", one(R"({"contributor":"did:web:a","attestations":[],"provenance":[]})"), {not_substantive}},
      {"a subject",
       one(R"({"contributor":"did:web:a","subject":{"identifier":"urn:a","type":"t","digest":")" + kDigest + R"("}})"),
       {not_substantive}},
      {"empty extensions", one(R"({"contributor":"did:web:a","extensions":{}})"), {not_substantive}},
      {"an extension", one(R"({"contributor":"did:web:a","extensions":{"a.b":1}})"), {}},
      {"an extension with a bad key",
       one(R"({"contributor":"did:web:a","extensions":{"x:y":1}})"),
       {"extension-key-invalid | " + kM +
        ".extensions | extension key \"x:y\" must be a valid URL or a reverse-DNS "
        "string"}},
      {"a trust schema", one(R"({"contributor":"did:web:a","trustSchema":{"identifier":"s","version":"1"}})"), {}},
      {"an attestation", one(R"({"contributor":"did:web:a","attestations":[{"type":"sbom","uri":"u"}]})"), {}},
      {"a provenance link",
       one(R"({"contributor":"did:web:a","provenance":[{"relation":"derivedFrom","sourceId":"s"}]})"),
       {}},
      {"no contributor",
       one(R"({"contributor":"","trustSchema":{"identifier":"s","version":"1"}})"),
       {"manifest-contributor-missing | " + kM +
        ".contributor | trust manifest contributor is required and must "
        "not be empty"}},
      {"a contributor that is no URI",
       one(R"({"contributor":"did web","trustSchema":{"identifier":"s","version":"1"}})"),
       {"manifest-contributor-not-uri | " + kM +
        ".contributor | trust manifest contributor must be an absolute "
        "URI"}},
  });
}

TEST(TrustManifestRules, SignedManifests) {
  // The jws "x" is not in detached form and there is no subject, so each manifest gives just these
  // two errors.
  const std::string unsigned_form = R"({"contributor":"did:web:a","signature":{"signer":"did:web:a","profile":"p",)"
                                    R"("issuedAt":"2025-01-01T00:00:00Z","jws":"x"}})";
  const std::string form_error = "signature-form | {M}.signature.jws | jws must use detached compact serialization";
  // Replaces the first "{M}" with the given path; if the text held no "{M}", find would give npos
  // and replace would throw std::out_of_range.
  const auto at = [](std::string line, std::string_view m) { return line.replace(line.find("{M}"), 3, m); };
  // Each manifest's errors are grouped in manifest order, subject first, then form. The
  // entry-digest error comes after all of them, once for the entry although two manifests are
  // signed.
  expect_cases({
      {"two signed manifests without subject, on an entry without digest",
       catalog_of(entry_with(unsigned_form + "," + unsigned_form, "")),
       {"manifest-member-missing | " + kM + ".subject | a trust manifest carrying a signature must include a subject",
        at(form_error, kM),
        "manifest-member-missing | catalog.entries[0].trustManifests[1].subject | a trust manifest carrying a "
        "signature must include a subject",
        at(form_error, "catalog.entries[0].trustManifests[1]"),
        "entry-digest-missing | catalog.entries[0].digest | an entry carrying a signed trust manifest must include "
        "digest"}},
  });
  // An empty entry digest counts as missing (and the subject's digest is not compared with it).
  const std::string empty_digest =
      catalog_of(R"({"identifier":"urn:a","type":"t","url":"https://x","digest":"","trustManifests":[)" +
                 SignedManifest{}.json() + "]}");
  // The default manifest has a subject that matches the entry, so the digest error is the only one
  // left.
  EXPECT_EQ(validate_text(empty_digest).errors,
            Lines{"entry-digest-missing | catalog.entries[0].digest | an entry carrying a signed trust manifest must "
                  "include digest"});

  // Takes the manifest by value and returns it with a profile other than did-web-v1, so no profile
  // warnings mix into these cases.
  auto other = [](SignedManifest m) {
    m.profile = "other";
    return m;
  };
  SignedManifest b = other({});
  b.signer = "did:web:b";
  SignedManifest empty_signer = other({});
  empty_signer.signer = "";
  SignedManifest empty_contributor = other({});
  empty_contributor.contributor = "";
  // The signer must equal the contributor byte for byte. An empty signer gives only its
  // missing-member error and skips the comparison, while an empty contributor gives both its own
  // error and the mismatch.
  expect_cases({
      {"a signer other than the contributor",
       one(b.json()),
       {"manifest-signer-mismatch | " + kM +
        ".signature.signer | signature.signer \"did:web:b\" must exactly equal "
        "the contributor \"did:web:a\""}},
      {"an empty signer",
       one(empty_signer.json()),
       {"signature-member-missing | " + kM +
        ".signature.signer | signature.signer is required and must not be "
        "empty"}},
      {"an empty contributor",
       one(empty_contributor.json()),
       {"manifest-contributor-missing | " + kM +
            ".contributor | trust manifest contributor is required and must "
            "not be empty",
        "manifest-signer-mismatch | " + kM +
            ".signature.signer | signature.signer \"did:web:a\" must exactly equal "
            "the contributor \"\""}},
  });
}

TEST(TrustManifestRules, SubjectsSchemasAttestationsAndProvenance) {
  const std::string schema = R"("trustSchema":{"identifier":"s","version":"1"})";
  // A subject digest is checked for form and also compared with the entry, so a weak algorithm
  // gives both errors, with the algorithm name lower-cased in the message. Empty attestation
  // digests pass, and list items are reported by their own index. An entry digest that does not
  // parse is reported before the manifest errors, and an empty subject digest gives no mismatch.
  expect_cases({
      {"an empty subject",
       one(R"({"contributor":"did:web:a",)" + schema + R"(,"subject":{}})"),
       {"subject-member-missing | " + kM +
            ".subject.identifier | subject.identifier is required and must not be "
            "empty",
        "subject-member-missing | " + kM + ".subject.type | subject.type is required and must not be empty",
        "subject-member-missing | " + kM + ".subject.digest | subject.digest is required and must not be empty"}},
      {"a subject digest of a weak algorithm",
       one(R"({"contributor":"did:web:a",)" + schema +
           R"(,"subject":{"identifier":"urn:a","type":"t","digest":"SHA1:00"}})"),
       {"digest-invalid | " + kM + ".subject.digest | digest algorithm 'sha1' is weaker than SHA-256",
        "subject-mismatch | " + kM + ".subject.digest | subject.digest \"SHA1:00\" must equal the entry digest \"" +
            kDigest + "\""}},
      {"an empty trust schema",
       one(R"({"contributor":"did:web:a","trustSchema":{}})"),
       {"trust-schema-member-missing | " + kM + ".trustSchema.identifier | trustSchema.identifier must not be empty",
        "trust-schema-member-missing | " + kM + ".trustSchema.version | trustSchema.version must not be empty"}},
      {"attestations",
       one(R"({"contributor":"did:web:a","attestations":[{"type":"sbom","uri":"u","digest":""},)"
           R"({"type":"","uri":"","digest":"md5:00"}]})"),
       {"attestation-member-missing | " + kM + ".attestations[1].type | attestation type must not be empty",
        "attestation-member-missing | " + kM + ".attestations[1].uri | attestation uri must not be empty",
        "digest-invalid | " + kM + ".attestations[1].digest | digest algorithm 'md5' is weaker than SHA-256"}},
      {"provenance",
       one(R"({"contributor":"did:web:a","provenance":[{"relation":"","sourceId":"","sourceDigest":"sha256:0"}]})"),
       {"provenance-member-missing | " + kM + ".provenance[0].relation | provenance relation must not be empty",
        "provenance-member-missing | " + kM + ".provenance[0].sourceId | provenance sourceId must not be empty",
        "digest-invalid | " + kM + ".provenance[0].sourceDigest | digest hex value contains non-hex characters"}},
      {"a subject that differs from its entry in everything",
       one(R"({"contributor":"did:web:a",)" + schema +
           R"(,"subject":{"identifier":"urn:b","type":"u","digest":"sha256:)" + std::string(64, 'b') +
           R"(","version":"1"}})"),
       {"subject-mismatch | " + kM +
            ".subject.identifier | subject.identifier \"urn:b\" must equal the entry "
            "identifier \"urn:a\"",
        "subject-mismatch | " + kM + ".subject.type | subject.type \"u\" must equal the entry type \"t\"",
        "subject-mismatch | " + kM + ".subject.digest | subject.digest \"sha256:" + std::string(64, 'b') +
            "\" must equal the entry digest \"" + kDigest + "\"",
        "subject-mismatch | " + kM +
            ".subject.version | subject.version Some(\"1\") must be present exactly when "
            "the entry version is and equal it (None)"}},
      {"an entry digest that does not parse, and no subject digest to compare",
       catalog_of(entry_with(
           R"({"contributor":"did:web:a",)" + schema + R"(,"subject":{"identifier":"urn:a","type":"t","digest":""}})",
           "sha256:xyz")),
       {"digest-invalid | catalog.entries[0].digest | digest hex value contains non-hex characters",
        "subject-member-missing | " + kM + ".subject.digest | subject.digest is required and must not be empty"}},
  });
}

TEST(TrustManifestRules, EachManifestsHeaderIsCheckedWhenHeadersRepeat) {
  // Manifests whose protected headers repeat, change and fail to read, in
  // turn: each one gives the issues of its own header.
  SignedManifest none;
  none.header = R"({"alg":"none","typ":"velmora-trust-manifest+jws"})";
  SignedManifest bad;
  bad.jws = "e30..c2ln";  // "{}": no alg
  // The manifests come as none, none, good, bad, none. The expected codes have one forbidden-alg
  // error for each none manifest, one malformed error for the bad one and none for the good one,
  // so each result depends only on that manifest's own header, even after an identical, a
  // different or an unreadable header.
  const std::string manifests =
      none.json() + "," + none.json() + "," + SignedManifest{}.json() + "," + bad.json() + "," + none.json();
  std::vector<std::string> header_issues;
  // Keeps only the rule code of error lines whose path names the jws, dropping path and message.
  for (const std::string& line : validate_text(one(manifests)).errors) {
    if (line.find(".signature.jws") != std::string::npos) header_issues.push_back(line.substr(0, line.find(" |")));
  }
  EXPECT_EQ(header_issues, (Lines{"signature-algorithm-forbidden", "signature-algorithm-forbidden",
                                  "signature-malformed", "signature-algorithm-forbidden"}));
}

// One manifest that breaks every manifest rule fixes the reporting order: extension keys,
// contributor, header checks, signer match, subject members and digest form, trust schema,
// attestations, provenance, and last the subject comparison. Profile "x" keeps profile warnings
// out, and the empty subject identifier is not compared.
TEST(TrustManifestRules, EveryManifestRuleInOrder) {
  SignedManifest m;
  m.contributor = "did web";
  m.signer = "did:web:b";
  m.profile = "x";
  m.header = R"({"alg":"none","b64":false})";
  m.subject = R"({"identifier":"","type":"u","digest":"md5:1"})";
  std::string json = m.json();
  // json ends in the manifest's closing brace, so inserting before its last character puts these
  // members at the manifest's top level and not in the signature.
  json.insert(json.size() - 1, R"(,"extensions":{"bad":1},"trustSchema":{},"attestations":[{}],"provenance":[{}])");
  expect_cases({{"all at once",
                 catalog_of(entry_with(json)),
                 {
                     "extension-key-invalid | " + kM +
                         ".extensions | extension key \"bad\" must be a valid URL or "
                         "a reverse-DNS string",
                     "manifest-contributor-not-uri | " + kM +
                         ".contributor | trust manifest contributor must be "
                         "an absolute URI",
                     "signature-algorithm-forbidden | " + kM +
                         ".signature.jws | jws algorithm 'none' must be "
                         "rejected",
                     "signature-b64 | " + kM + ".signature.jws | jws header must not contain 'b64'",
                     "signature-type | " + kM +
                         ".signature.jws | jws header typ must be "
                         "\"velmora-trust-manifest+jws\", found \"\"",
                     "manifest-signer-mismatch | " + kM +
                         ".signature.signer | signature.signer \"did:web:b\" must "
                         "exactly equal the contributor \"did web\"",
                     "subject-member-missing | " + kM +
                         ".subject.identifier | subject.identifier is required and "
                         "must not be empty",
                     "digest-invalid | " + kM + ".subject.digest | digest algorithm 'md5' is weaker than SHA-256",
                     "trust-schema-member-missing | " + kM +
                         ".trustSchema.identifier | trustSchema.identifier "
                         "must not be empty",
                     "trust-schema-member-missing | " + kM +
                         ".trustSchema.version | trustSchema.version must not "
                         "be empty",
                     "attestation-member-missing | " + kM +
                         ".attestations[0].type | attestation type must not be "
                         "empty",
                     "attestation-member-missing | " + kM +
                         ".attestations[0].uri | attestation uri must not be "
                         "empty",
                     "provenance-member-missing | " + kM +
                         ".provenance[0].relation | provenance relation must not "
                         "be empty",
                     "provenance-member-missing | " + kM +
                         ".provenance[0].sourceId | provenance sourceId must not "
                         "be empty",
                     "subject-mismatch | " + kM +
                         ".subject.type | subject.type \"u\" must equal the entry type "
                         "\"t\"",
                     "subject-mismatch | " + kM +
                         ".subject.digest | subject.digest \"md5:1\" must equal the entry "
                         "digest \"" +
                         kDigest + "\"",
                 }}});
}

// did-web-v1 signatures, the SignedManifest default, draw these warnings: the kid must be the
// signer plus a non-empty fragment with no '/' or '?'; the signer must be a root did:web with a
// lower-case domain and no port; alg must be ES256; and the header must not hold jku, jwk, x5u or
// x5c. None of these adds an error.
TEST(TrustManifestRules, SignerProfileWarnings) {
  const std::string jws_path = kM + ".signature.jws";
  // The signer in the message is fixed to did:web:a, the default signer.
  const auto kid_warning = [&](std::string_view kid) {
    return "profile-key-id | " + jws_path + " | jws kid \"" + std::string(kid) +
           "\" must be the signer \"did:web:a\" followed by a fragment";
  };
  // Puts typ first and the given members after it; no alg is supplied, so each case adds its own.
  const auto header = [](std::string_view members) {
    SignedManifest m;
    m.header = std::string(R"({"typ":"velmora-trust-manifest+jws",)") + std::string(members) + "}";
    return m;
  };
  SignedManifest upper;
  // Contributor and signer change together, so no signer mismatch appears, and the kid repeats the
  // signer, so only the profile-signer warning is left.
  upper.contributor = upper.signer = "did:web:A";
  upper.header = R"({"alg":"ES256","kid":"did:web:A#k1","typ":"velmora-trust-manifest+jws"})";
  SignedManifest port;
  // The percent-encoded port is the only flaw here, so it alone gives the profile-signer warning.
  port.contributor = port.signer = "did:web:a%3A443";
  port.header = R"({"alg":"ES256","kid":"did:web:a%3A443#k1","typ":"velmora-trust-manifest+jws"})";
  // A kid of "did:web:a#" warns because its fragment is empty, and a missing kid is reported as
  // "". A none alg gives its error with no profile-algorithm warning. Forbidden members are
  // reported in jku, jwk, x5u, x5c order whatever their order in the header, and any value, even
  // null, counts.
  expect_cases({
      {"a key of the signer", one(header(R"("alg":"ES256","kid":"did:web:a#key-1")").json()), {}},
      {"an empty fragment", one(header(R"("alg":"ES256","kid":"did:web:a#")").json()), {}, {kid_warning("did:web:a#")}},
      {"a fragment with a slash",
       one(header(R"("alg":"ES256","kid":"did:web:a#x/y")").json()),
       {},
       {kid_warning("did:web:a#x/y")}},
      {"a fragment with a question mark",
       one(header(R"("alg":"ES256","kid":"did:web:a#x?")").json()),
       {},
       {kid_warning("did:web:a#x?")}},
      {"another signer's key",
       one(header(R"("alg":"ES256","kid":"did:web:b#k1")").json()),
       {},
       {kid_warning("did:web:b#k1")}},
      {"no kid", one(header(R"("alg":"ES256")").json()), {}, {kid_warning("")}},
      {"an upper-case signer",
       one(upper.json()),
       {},
       {"profile-signer | " + kM +
        ".signature.signer | signer \"did:web:A\" must be a root did:web DID with a "
        "lowercase ASCII domain and no port, path or IP"}},
      {"a signer with a port",
       one(port.json()),
       {},
       {"profile-signer | " + kM +
        ".signature.signer | signer \"did:web:a%3A443\" must be a root did:web DID with a "
        "lowercase ASCII domain and no port, path or IP"}},
      {"another algorithm",
       one(header(R"("alg":"ES384","kid":"did:web:a#k1")").json()),
       {},
       {"profile-algorithm | " + jws_path + " | jws algorithm \"ES384\" must be ES256"}},
      {"the none algorithm is an error only",
       one(header(R"("alg":"nONe","kid":"did:web:a#k1")").json()),
       {"signature-algorithm-forbidden | " + jws_path + " | jws algorithm 'nONe' must be rejected"}},
      {"forbidden header members, in their order",
       one(header(R"("alg":"ES256","kid":"did:web:a#k1","x5c":[],"jwk":{},"jku":"u","x5u":null)").json()),
       {},
       {"profile-header-member | " + jws_path + " | jws header must not contain 'jku'",
        "profile-header-member | " + jws_path + " | jws header must not contain 'jwk'",
        "profile-header-member | " + jws_path + " | jws header must not contain 'x5u'",
        "profile-header-member | " + jws_path + " | jws header must not contain 'x5c'"}},
  });

  // Another profile, an undecodable header, or a jws not in detached form: no profile warning at all.
  SignedManifest other = header(R"("alg":"RS256","jwk":{})");
  // Under did-web-v2, the RS256 alg, the jwk member, the missing kid and the upper-case signer
  // give no warning.
  other.profile = "did-web-v2";
  other.signer = other.contributor = "did:web:A";
  other.issued_at = "2030-01-01T00:00:00Z";
  other.expires_at = "2031-01-01T00:00:00Z";
  SignedManifest undecodable;
  // '!' is not a base64url character, so decoding fails before any JSON is read.
  undecodable.jws = "!!..c2ln";
  SignedManifest attached;
  attached.jws = detached_jws(kGoodHeader);
  // Inserting text right after the first dot fills the payload part, so the jws is no longer
  // detached.
  attached.jws.insert(attached.jws.find(".") + 1, "cGF5bG9hZA");
  // Each of these gives only its form or decoding error: profile checks need the did-web-v1
  // profile and a detached header that decodes.
  expect_cases({
      {"another profile", one(other.json()), {}},
      {"an undecodable header",
       one(undecodable.json()),
       {"signature-malformed | " + jws_path +
        " | jws header must be base64url-encoded JSON declaring an 'alg': "
        "header is not base64url: invalid base64url character"}},
      {"an attached payload",
       one(attached.json()),
       {"signature-form | " + jws_path + " | jws must use detached compact serialization"}},
  });
}

// issuedAt 02:00+02:00 is 00:00Z, the test's present, and expiresAt is one nanosecond later. At
// the present nothing warns, so issuedAt itself is inside the window. At present+1ns, which equals
// expiresAt, the expiry warning appears. At present-1s the signature is not yet valid.
TEST(TrustManifestRules, TimeWindow) {
  SignedManifest m;
  m.issued_at = "2025-06-01T02:00:00+02:00";  // the present, written with an offset
  m.expires_at = "2025-06-01T00:00:00.000000001Z";
  const std::string json = one(m.json());
  const std::string expired = "signature-expired | " + kM +
                              ".signature.expiresAt | signature expired at "
                              "\"2025-06-01T00:00:00.000000001Z\" and MUST NOT be accepted";
  ValidationOptions before;
  before.now = testing::test_now();
  EXPECT_EQ(validate_text(json, before).warnings, Lines{});
  ValidationOptions at_expiry;
  at_expiry.now = testing::test_now() + std::chrono::nanoseconds(1);
  EXPECT_EQ(validate_text(json, at_expiry).warnings, Lines{expired});
  ValidationOptions earlier;
  earlier.now = testing::test_now() - std::chrono::seconds(1);
  EXPECT_EQ(validate_text(json, earlier).warnings,
            Lines{"signature-not-yet-valid | " + kM +
                  ".signature.issuedAt | signature issuedAt "
                  "\"2025-06-01T02:00:00+02:00\" is in the future and MUST NOT be accepted yet"});

  // A time before 1970 is a present like any other.
  ValidationOptions long_ago;
  long_ago.now = std::chrono::sys_days(std::chrono::year(1900) / 1 / 1);
  // The 1900 instant lies before the epoch, so its time value is negative, yet it is still
  // compared in order and gives exactly one warning, as any instant before issuedAt does.
  EXPECT_EQ(validate_text(json, long_ago).warnings.size(), 1u);
}

}  // namespace
}  // namespace velmora::validate
