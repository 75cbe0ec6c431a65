// The report's JSON form and the rule codes.

#include "velmora/validate/report_json.hpp"

#include <set>

#include "validation_fixture.hpp"

namespace velmora::validate {
namespace {

// Converts the errors and warnings with issues_to_json and writes them, with validity and level,
// into a string sink; a failed write marks the test failed but still returns what was collected.
std::string json_of(const ValidationReport& report) {
  std::string out;
  platform::StringSink sink(out);
  EXPECT_TRUE(write_validation_json(sink, report.valid, report.conformance, issues_to_json(report.errors),
                                    issues_to_json(report.warnings)));
  return out;
}

// A default report is valid with empty issue lists. The expected text shows members in name order,
// a two-space indent, empty arrays written as [] and a final newline.
TEST(ReportJson, ValidWithoutWarnings) {
  ValidationReport report;
  report.conformance = ConformanceLevel::Discoverable;
  EXPECT_EQ(json_of(report),
            "{\n"
            "  \"conformanceLevel\": \"discoverable\",\n"
            "  \"errors\": [],\n"
            "  \"valid\": true,\n"
            "  \"warnings\": []\n"
            "}\n");
}

// The specVersion error comes before any entry error, and issues follow entry order within each
// list. Each issue object lists code, message, path by name. A report that is not valid still
// carries the level "minimal".
TEST(ReportJson, IssuesInOrder) {
  ValidationOptions options;
  options.now = testing::test_now();
  // In JSON the \" in the raw string is an escaped quote, so the first identifier is a"b; neither
  // it nor "c" has the URI form, so both warn.
  const auto report = validate_with_options(
      testing::read_catalog_text(R"({"specVersion":"2.0","entries":[{"identifier":"a\"b","type":"t","url":"u"},)"
                                 R"({"identifier":"c","type":"","url":"u"}]})"),
      options);
  EXPECT_EQ(json_of(report),
            R"json({
  "conformanceLevel": "minimal",
  "errors": [
    {
      "code": "spec-version",
      "message": "unsupported specVersion major version: 2 (this implementation supports major version 1)",
      "path": "catalog.specVersion"
    },
    {
      "code": "entry-member-missing",
      "message": "type is required and must not be empty",
      "path": "catalog.entries[1].type"
    }
  ],
  "valid": false,
  "warnings": [
    {
      "code": "identifier-not-uri",
      "message": "identifier SHOULD be a URN or URI",
      "path": "catalog.entries[0].identifier"
    },
    {
      "code": "identifier-not-uri",
      "message": "identifier SHOULD be a URN or URI",
      "path": "catalog.entries[1].identifier"
    }
  ]
}
)json");
}

TEST(ReportJson, NoLevelAndEscapes) {
  model::JsonObject failure;
  failure.insert_or_assign("code", nullptr);
  failure.insert_or_assign("path", "-");
  failure.insert_or_assign("message", "failed to parse input: \"\x01\"\n");
  std::string out;
  platform::StringSink sink(out);
  ASSERT_TRUE(write_validation_json(sink, false, std::nullopt, {model::JsonValue(failure)}, {}));
  EXPECT_EQ(out,
            "{\n"
            "  \"conformanceLevel\": null,\n"
            "  \"errors\": [\n"
            "    {\n"
            "      \"code\": null,\n"
            "      \"message\": \"failed to parse input: \\\"\\u0001\\\"\\n\",\n"
            "      \"path\": \"-\"\n"
            "    }\n"
            "  ],\n"
            "  \"valid\": false,\n"
            "  \"warnings\": []\n"
            "}\n");
}

// Every write fails with the same IoError, so the first write made by write_validation_json
// already fails.
class FailingSink final : public platform::OutputSink {
 public:
  std::expected<void, platform::IoError> write_all(std::string_view) override {
    return std::unexpected(platform::IoError{32, "Broken pipe"});
  }
};

TEST(ReportJson, AFailedWriteIsReturned) {
  FailingSink sink;
  // Any level and empty issue lists are enough, because the failure comes from the sink.
  const auto r = write_validation_json(sink, true, ConformanceLevel::Minimal, {}, {});
  ASSERT_FALSE(r);
  // The IoError text from the sink comes back unchanged in the returned error.
  EXPECT_EQ(r.error().text, "Broken pipe");
}

// Ties each RuleId index to its code string, so reordering the enum breaks this table. The array
// must hold exactly kRuleCount codes: extra initializers do not compile, and missing ones leave
// empty strings that fail the comparison.
TEST(RuleCodes, Table) {
  const std::string codes[kRuleCount] = {"spec-version",
                                         "host-member-missing",
                                         "entry-member-missing",
                                         "entry-artifact-source",
                                         "entry-duplicate",
                                         "entry-version-conflict",
                                         "identifier-not-uri",
                                         "timestamp-invalid",
                                         "publisher-member-missing",
                                         "extension-key-invalid",
                                         "nested-depth-exceeded",
                                         "nested-catalog-invalid",
                                         "digest-invalid",
                                         "entry-digest-missing",
                                         "policy-urls-invalid",
                                         "signature-member-missing",
                                         "signature-signer-not-uri",
                                         "signature-expiry-order",
                                         "signature-form",
                                         "signature-malformed",
                                         "signature-algorithm-forbidden",
                                         "signature-b64",
                                         "signature-type",
                                         "signature-expired",
                                         "signature-not-yet-valid",
                                         "manifest-contributor-missing",
                                         "manifest-contributor-not-uri",
                                         "manifest-not-substantive",
                                         "manifest-member-missing",
                                         "manifest-signer-mismatch",
                                         "subject-member-missing",
                                         "subject-mismatch",
                                         "trust-schema-member-missing",
                                         "attestation-member-missing",
                                         "provenance-member-missing",
                                         "profile-signer",
                                         "profile-algorithm",
                                         "profile-key-id",
                                         "profile-header-member"};
  // Index 6 is identifier-not-uri, 23 and 24 are signature-expired and signature-not-yet-valid,
  // and 35 to 38 are the four profile rules; every other rule is an error.
  const std::set<std::size_t> warnings = {6, 23, 24, 35, 36, 37, 38};
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    // The cast relies on RuleId values running from 0 to kRuleCount-1 with no gaps.
    const auto rule = static_cast<RuleId>(i);
    EXPECT_EQ(rule_code(rule), codes[i]) << i;
    EXPECT_EQ(rule_is_warning(rule), warnings.contains(i)) << i;
  }
  // Naming one enumerator directly checks that index 35 in the table really is ProfileSigner.
  EXPECT_EQ(rule_code(RuleId::ProfileSigner), "profile-signer");
  EXPECT_EQ(conformance_level_name(ConformanceLevel::Minimal), "minimal");
  EXPECT_EQ(conformance_level_name(ConformanceLevel::Discoverable), "discoverable");
  EXPECT_EQ(conformance_level_name(ConformanceLevel::Trusted), "trusted");
}

}  // namespace
}  // namespace velmora::validate
