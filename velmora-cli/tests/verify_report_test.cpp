/*
 * Tests for turning a validation `VerificationReport` into text lines, into a JSON value, into a
 * failure/inconclusive verdict, and for collecting the messages of validation issues. The
 * `manifest` helper and `mixed_report` build the inputs. `mixed_report` holds failed, verified,
 * unverifiable and absent checks, plus an entry without manifests, so the text and JSON tests see
 * the same statuses. Each test compares the whole rendered output as one string, so any change in
 * order, wording or spacing shows up as a failure.
 */
#include "verify/verify_report.hpp"

#include <gtest/gtest.h>

#include "velmora/model/json_writer.hpp"

namespace velmora::cli {
namespace {

using validate::CheckResult;
using validate::ConformanceLevel;
using validate::EntryVerification;
using validate::ManifestVerification;
using validate::VerificationReport;

// Builds a manifest result whose signer is the contributor, or empty when the signature check is
// `Absent`; `publisher` and `index` default to false and 0.
ManifestVerification manifest(std::string contributor, CheckResult signature, CheckResult binding,
                              bool publisher = false, std::uint64_t index = 0) {
  ManifestVerification m;
  m.signature = std::move(signature);
  m.release_binding = std::move(binding);
  // This must run before the next line moves `contributor` away, otherwise the signer could be
  // taken from a moved-from string.
  m.signer = m.signature.is(validate::CheckStatus::Absent) ? std::nullopt : std::optional(contributor);
  m.contributor = std::move(contributor);
  m.publisher = publisher;
  m.index = index;
  return m;
}

// A report with every status: a failed catalog signature, an endorsed
// entry, an entry whose publisher's document could not be fetched, an
// unsigned manifest and an entry without manifests.
VerificationReport mixed_report() {
  VerificationReport report;
  // `catalog_authorized` keeps its default of false, which is why the text output ends this line
  // with "(operator not authorized)" and the JSON shows `"catalogAuthorized": false`.
  report.catalog_signature = CheckResult::failed("the signature does not verify");
  report.validation.valid = true;
  report.conformance = ConformanceLevel::Discoverable;

  EntryVerification endorsed;
  endorsed.identifier = "urn:qor:example.com:lint";
  endorsed.index = 0;
  // Only this entry gets an artifact result; the other entries leave it unset, so they print no
  // artifact line and get `"artifact": null` in JSON.
  endorsed.artifact = CheckResult::verified();
  endorsed.publisher_endorsed = true;
  endorsed.manifests = {
      manifest("did:web:example.com", CheckResult::verified(), CheckResult::verified(), true, 0),
      manifest("did:web:audit.example", CheckResult::verified(),
               CheckResult::failed("the signer is not the contributor"), false, 1),
  };

  EntryVerification unreachable;
  unreachable.identifier = "urn:x:tool";
  unreachable.index = 1;
  // The first reason holds a real newline. The text renderer prints it as the two characters
  // backslash and n, which keeps one line per check; JSON keeps it as an escaped newline. The
  // second manifest has absent checks, so it renders as "unsigned", with a null signer and null
  // checks.
  unreachable.manifests = {
      manifest("did:web:tool.example", CheckResult::unverifiable("cannot fetch the DID document: not fetched\nat all"),
               CheckResult::verified()),
      manifest("https://example.org/people/ann", CheckResult::absent(), CheckResult::absent(), false, 1),
  };

  // An entry with no manifests renders as "no trust manifests" in text and as an empty `manifests`
  // array in JSON.
  EntryVerification bare;
  bare.identifier = "urn:x:bare";
  bare.index = 2;

  // Entries are rendered in this order, and each prints its own `index` as "catalog.entries[i]".
  report.entries = {endorsed, unreachable, bare};
  return report;
}

// The expected text has no trailing newline; nested levels are indented by two spaces each.
TEST(VerificationText, ShowsEveryStatus) {
  EXPECT_EQ(render_verification_text(mixed_report()),
            "conformance: discoverable\n"
            "[FAIL] catalog signature: the signature does not verify (operator not authorized)\n"
            "urn:qor:example.com:lint (catalog.entries[0]), publisher-endorsed\n"
            "  [ok] artifact digest\n"
            "  did:web:example.com, publisher\n"
            "    [ok] signature\n"
            "    [ok] release binding\n"
            "  did:web:audit.example\n"
            "    [ok] signature\n"
            "    [FAIL] release binding: the signer is not the contributor\n"
            "urn:x:tool (catalog.entries[1])\n"
            "  did:web:tool.example\n"
            "    [??] signature: cannot fetch the DID document: not fetched\\nat all\n"
            "    [ok] release binding\n"
            "  https://example.org/people/ann\n"
            "    unsigned\n"
            "urn:x:bare (catalog.entries[2])\n"
            "  no trust manifests");
}

// With no catalog signature, only the conformance line is printed. A verified signature prints no
// reason and adds "(authorized operator)". Any other status prints its reason and then the
// authorization in parentheses.
TEST(VerificationText, ShowsTheCatalogSignatureAndItsAuthorization) {
  VerificationReport report;
  report.conformance = ConformanceLevel::Minimal;
  EXPECT_EQ(render_verification_text(report), "conformance: minimal");
  report.catalog_signature = CheckResult::verified();
  report.catalog_authorized = true;
  report.conformance = ConformanceLevel::Trusted;
  EXPECT_EQ(render_verification_text(report), "conformance: trusted\n[ok] catalog signature (authorized operator)");
  report.catalog_authorized = false;
  report.catalog_signature = CheckResult::unverifiable("cannot fetch the DID document: x");
  EXPECT_EQ(render_verification_text(report),
            "conformance: trusted\n[??] catalog signature: cannot fetch the DID document: x (operator not authorized)");
}

// Object keys come out in alphabetical order.
TEST(VerificationJson, WritesEveryStatus) {
  VerificationReport report = mixed_report();
  report.validation.valid = false;
  report.validation.errors = {
      {.path = "catalog.specVersion", .message = "specVersion must not be empty", .rule = validate::RuleId{}},
      {.path = "catalog.entries[1]",
       .message = "entry must have exactly one of 'url' or 'data'",
       .rule = validate::RuleId{}},
  };
  // The warning does not appear in the expected JSON, which shows that only error messages are
  // written. Their path and rule are dropped too.
  report.validation.warnings = {{.path = "catalog", .message = "not shown", .rule = validate::RuleId{}}};
  EXPECT_EQ(model::to_json(render_verification_json(report)), R"({
  "catalogAuthorized": false,
  "catalogSignature": {
    "reason": "the signature does not verify",
    "result": "failed"
  },
  "conformance": "discoverable",
  "entries": [
    {
      "artifact": {
        "result": "verified"
      },
      "identifier": "urn:qor:example.com:lint",
      "index": 0,
      "manifests": [
        {
          "contributor": "did:web:example.com",
          "index": 0,
          "publisher": true,
          "release": {
            "result": "verified"
          },
          "signature": {
            "result": "verified"
          },
          "signer": "did:web:example.com"
        },
        {
          "contributor": "did:web:audit.example",
          "index": 1,
          "publisher": false,
          "release": {
            "reason": "the signer is not the contributor",
            "result": "failed"
          },
          "signature": {
            "result": "verified"
          },
          "signer": "did:web:audit.example"
        }
      ],
      "publisherEndorsed": true
    },
    {
      "artifact": null,
      "identifier": "urn:x:tool",
      "index": 1,
      "manifests": [
        {
          "contributor": "did:web:tool.example",
          "index": 0,
          "publisher": false,
          "release": {
            "result": "verified"
          },
          "signature": {
            "reason": "cannot fetch the DID document: not fetched\nat all",
            "result": "unverifiable"
          },
          "signer": "did:web:tool.example"
        },
        {
          "contributor": "https://example.org/people/ann",
          "index": 1,
          "publisher": false,
          "release": null,
          "signature": null,
          "signer": null
        }
      ],
      "publisherEndorsed": false
    },
    {
      "artifact": null,
      "identifier": "urn:x:bare",
      "index": 2,
      "manifests": [],
      "publisherEndorsed": false
    }
  ],
  "errors": [
    "specVersion must not be empty",
    "entry must have exactly one of 'url' or 'data'"
  ],
  "valid": false
})");
}

// A default report gives conformance "minimal", `valid` true, no entries and a null catalog
// signature.
TEST(VerificationJson, WritesAnEmptyReport) {
  VerificationReport report;
  EXPECT_EQ(model::to_json(render_verification_json(report)), R"({
  "catalogAuthorized": false,
  "catalogSignature": null,
  "conformance": "minimal",
  "entries": [],
  "errors": [],
  "valid": true
})");
  // A missing check and an `Absent` check both map to a null JSON value.
  EXPECT_EQ(check_result_json(std::nullopt), model::JsonValue());
  EXPECT_EQ(check_result_json(CheckResult::absent()), model::JsonValue());
}

// The verdict's first member marks a definite failure (invalid catalog or any failed check). The
// second marks an inconclusive result (any unverifiable check). The two are independent, so both
// can be true at once.
TEST(VerificationVerdict, SeparatesFailureFromInconclusive) {
  struct Case {
    std::string name;
    std::function<void(VerificationReport&)> change;
    VerificationVerdict expected;
  };
  // Returns a change that sets the catalog signature; it captures `r` by value so each case keeps
  // its own result.
  const auto catalog_signature = [](CheckResult r) {
    return [r](VerificationReport& report) { report.catalog_signature = r; };
  };
  const Case cases[] = {
      {"nothing to check", {}, {false, false}},
      {"all verified", catalog_signature(CheckResult::verified()), {false, false}},
      {"invalid catalog", [](VerificationReport& r) { r.validation.valid = false; }, {true, false}},
      {"failed catalog signature", catalog_signature(CheckResult::failed("x")), {true, false}},
      {"unverifiable catalog signature", catalog_signature(CheckResult::unverifiable("x")), {false, true}},
      {"failed artifact",
       [](VerificationReport& r) { r.entries.emplace_back().artifact = CheckResult::failed("x"); },
       {true, false}},
      {"unverifiable artifact",
       [](VerificationReport& r) { r.entries.emplace_back().artifact = CheckResult::unverifiable("x"); },
       {false, true}},
      {"failed binding, unverifiable signature",
       [](VerificationReport& r) {
         // A failed binding does not hide the unverifiable signature next to it, so both flags are
         // set.
         r.entries.emplace_back().manifests.push_back(
             manifest("c", CheckResult::unverifiable("x"), CheckResult::failed("y")));
       },
       {true, true}},
      {"invalid and inconclusive",
       [](VerificationReport& r) {
         r.validation.valid = false;
         r.entries.emplace_back().manifests.push_back(
             manifest("c", CheckResult::unverifiable("x"), CheckResult::verified()));
       },
       {true, true}},
  };
  for (const Case& c : cases) {
    VerificationReport report;
    // The "nothing to check" case has an empty function, so it is only called when set.
    if (c.change) c.change(report);
    EXPECT_EQ(verification_verdict(report), c.expected) << c.name;
  }
}

TEST(VerificationReport, CollectsErrorMessagesInOrder) {
  const std::vector<validate::ValidationIssue> issues{{.path = "a", .message = "first", .rule = validate::RuleId{}},
                                                      {.path = "b", .message = "second", .rule = validate::RuleId{}}};
  // Messages keep the order of the issues; paths and rules are dropped.
  EXPECT_EQ(collect_error_messages(issues), (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace velmora::cli
