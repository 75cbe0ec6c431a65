// Checks of single members: digests, timestamps, extension keys and the
// policy-URLs extension.

#include "validation_fixture.hpp"

namespace velmora::validate {
namespace {

using testing::catalog_of;
using testing::validate_text;
using Lines = std::vector<std::string>;

// The errors of one entry with these extra members.
Lines entry_errors(std::string_view members) {
  // Builds a one-entry catalog whose entry already has identifier, type and url, and splices
  // `members` in before the closing brace. `members` must therefore be one or more complete JSON
  // members without a leading comma. Only the error lines of the validation are returned.
  return validate_text(catalog_of(R"({"identifier":"urn:a","type":"t","url":"u",)" + std::string(members) + "}"))
      .errors;
}

TEST(FieldChecks, Digests) {
  // Each expected line reads "rule | path | message". Here the path is the digest member itself.
  const std::string path = "digest-invalid | catalog.entries[0].digest | ";
  // An empty digest passes. Sixty-four uppercase A's after "sha256:" also pass, so hex digits are
  // taken in either case. Algorithm names are reported lowercased: "SHA1" shows as 'sha1' and
  // "Blake3" as 'blake3'.
  const std::pair<std::string, Lines> cases[] = {
      {"\"\"", {}},
      {"\"sha256:" + std::string(64, 'A') + "\"", {}},
      {"\"nocolon\"", {path + "digest must use the format 'algorithm:hex-value', found 'nocolon'"}},
      {"\"SHA1:00\"", {path + "digest algorithm 'sha1' is weaker than SHA-256"}},
      {"\"Blake3:00\"", {path + "unsupported digest algorithm 'blake3'"}},
      {"\"sha512:00\"", {path + "digest hex value contains non-hex characters"}},
  };
  // Each case gives the whole expected list, so an empty list asserts that no line at all is
  // reported.
  for (const auto& [digest, errors] : cases) EXPECT_EQ(entry_errors("\"digest\":" + digest), errors) << digest;
}

// The same md5 digest appears on the entry, on the manifest subject and on an attestation. It is
// reported once per place, in document order, and is never merged into one line.
TEST(FieldChecks, ARepeatedDigestIsJudgedEachTime) {
  const std::string manifest = R"({"contributor":"did:web:a","trustSchema":{"identifier":"s","version":"1"},)"
                               R"("subject":{"identifier":"urn:a","type":"t","digest":"md5:00"},)"
                               R"("attestations":[{"type":"a","uri":"u","digest":"md5:00"}]})";
  const std::string weak = "digest algorithm 'md5' is weaker than SHA-256";
  const std::string m = "catalog.entries[0].trustManifests[0]";
  EXPECT_EQ(entry_errors(R"("digest":"md5:00","trustManifests":[)" + manifest + "]"),
            (Lines{"digest-invalid | catalog.entries[0].digest | " + weak,
                   "digest-invalid | " + m + ".subject.digest | " + weak,
                   "digest-invalid | " + m + ".attestations[0].digest | " + weak}));
}

TEST(FieldChecks, Timestamps) {
  // The message ends with the refused value in quotes, so each case appends its own text.
  const std::string path =
      "timestamp-invalid | catalog.entries[0].updatedAt | updatedAt is not a valid RFC 3339 "
      "datetime: ";
  // An empty updatedAt gives no error. A date alone, or a date-time without an offset, is refused.
  // In the last case "\\n" puts a JSON escape into the text, which becomes a real newline in the
  // value, and the message shows it escaped again as \n.
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"2024-01-01T00:00:00Z", {}},
      {"2024-01-01T00:00:00.5+02:00", {}},
      {"2024-01-01", {path + "\"2024-01-01\""}},
      {"2024-01-01T00:00:00", {path + "\"2024-01-01T00:00:00\""}},
      {"2024-01-01T00:00:00Z\\n", {path + "\"2024-01-01T00:00:00Z\\n\""}},
  };
  for (const auto& [text, errors] : cases) {
    EXPECT_EQ(entry_errors("\"updatedAt\":\"" + text + "\""), errors) << text;
  }
}

TEST(FieldChecks, ExtensionKeysInNameOrderAtTheObjectsPath) {
  EXPECT_EQ(entry_errors(R"("extensions":{"z z":1,"a.b":1,"x:y":1,"https://h/p":1,"":1})"),
            (Lines{"extension-key-invalid | catalog.entries[0].extensions | extension key \"\" must be a valid URL "
                   "or a reverse-DNS string",
                   "extension-key-invalid | catalog.entries[0].extensions | extension key \"x:y\" must be a valid URL "
                   "or a reverse-DNS string",
                   "extension-key-invalid | catalog.entries[0].extensions | extension key \"z z\" must be a valid URL "
                   "or a reverse-DNS string"}));
}

TEST(FieldChecks, PolicyUrls) {
  const std::string key = "https://velmora.org/extensions/policy-urls";
  const Lines invalid{"policy-urls-invalid | catalog.entries[0].extensions | " + key +
                      " must be an object whose privacyPolicyUrl and termsOfServiceUrl, when present, are strings"};
  // A non-object value is refused, as is any present privacyPolicyUrl or termsOfServiceUrl that is
  // not a string, including null and {}. Unknown members and an empty object pass, and the strings
  // themselves are not checked as URLs.
  const std::pair<std::string, Lines> cases[] = {
      {R"("https://velmora.org/extensions/policy-urls")", invalid},
      {R"({"privacyPolicyUrl":1})", invalid},
      {R"({"termsOfServiceUrl":null})", invalid},
      {R"({"privacyPolicyUrl":"p","termsOfServiceUrl":{}})", invalid},
      {R"({"other":1})", {}},
      {R"({})", {}},
      {R"({"privacyPolicyUrl":"","termsOfServiceUrl":"not a url"})", {}},
  };
  for (const auto& [value, errors] : cases) {
    EXPECT_EQ(entry_errors(R"("extensions":{")" + key + "\":" + value + "}"), errors) << value;
  }
  // Another home domain or letter case is just another extension.
  EXPECT_EQ(entry_errors(R"("extensions":{"https://Velmora.org/extensions/policy-urls":1})"), Lines{});
}

}  // namespace
}  // namespace velmora::validate
