// The rules of a catalog document: specVersion, host, duplicates, entry
// members, nested catalogs, and the report's validity and level.

#include "validation_fixture.hpp"

namespace velmora::validate {
namespace {

using testing::catalog_of;
using testing::expect_cases;
using testing::validate_text;
using Lines = std::vector<std::string>;

// An empty object reaches the validator with an empty specVersion. That alone makes it invalid at
// the minimal level, with no other error or warning.
TEST(CatalogRules, EmptyDocumentHasOnlyTheEmptySpecVersion) {
  const auto o = validate_text("{}");
  EXPECT_EQ(o.errors, Lines{"spec-version | catalog.specVersion | specVersion must not be empty"});
  EXPECT_TRUE(o.warnings.empty());
  EXPECT_FALSE(o.valid);
  EXPECT_EQ(o.level, "minimal");
}

TEST(CatalogRules, LevelFollowsValidityAndHost) {
  // The identifier "plain" is no URI, so the first case is valid yet carries a warning, which does
  // not lower validity.
  const std::string entry = R"({"identifier":"plain","type":"t","url":"https://x"})";
  const struct {
    std::string json;
    bool valid;
    std::string level;
  } cases[] = {
      {catalog_of(entry), true, "minimal"},  // a warning only
      {R"({"specVersion":"1.0","host":{"displayName":"Host"}})", true, "discoverable"},
      {R"({"specVersion":"1.0","host":{"displayName":"Host","extra":1,"identifier":""}})", true, "discoverable"},
      {R"({"specVersion":"1.0","host":{"displayName":""}})", false, "minimal"},
      {R"({"specVersion":"","host":{"displayName":"Host"}})", false, "minimal"},
  };
  // The level follows validity and the host. A valid catalog with a non-empty host displayName is
  // discoverable, and is not lowered by extra host members or an empty host identifier. An invalid
  // catalog, or one without a host, is minimal.
  for (const auto& c : cases) {
    const auto o = validate_text(c.json);
    EXPECT_EQ(o.valid, c.valid) << c.json;
    EXPECT_EQ(o.level, c.level) << c.json;
  }
  // An empty host object reports its missing displayName at the member's own path.
  EXPECT_EQ(
      validate_text(R"({"specVersion":"1.0","host":{}})").errors,
      Lines{"host-member-missing | catalog.host.displayName | host.displayName is required and must not be empty"});
}

// Two messages apply: the format message when the text is not two dot-separated parts, and the
// integers message when a part is not a non-negative integer. Leading zeros and one leading '+'
// are accepted. 18446744073709551615 (2^64-1) fits, while 18446744073709551616 overflows and gets
// the integers message. Any major other than 1, even the largest, is unsupported.
TEST(CatalogRules, SpecVersion) {
  // The offending value is appended quoted; a tab inside it appears escaped as \t.
  const std::string format =
      "spec-version | catalog.specVersion | specVersion must be in Major.Minor format "
      "(e.g., '1.0'), found ";
  const std::string integers =
      "spec-version | catalog.specVersion | specVersion major and minor components must "
      "be non-negative integers, found ";
  const std::pair<std::string, Lines> cases[] = {
      {"1.0", {}},
      {"0.9", {}},
      {"01.00", {}},
      {"+1.+0", {}},
      {"1.18446744073709551615", {}},
      {"1", {format + "\"1\""}},
      {"1.0.0", {format + "\"1.0.0\""}},
      {".", {integers + "\".\""}},
      {"1.x", {integers + "\"1.x\""}},
      {"-1.0", {integers + "\"-1.0\""}},
      {"1.", {integers + "\"1.\""}},
      {"+.0", {integers + "\"+.0\""}},
      {"++1.0", {integers + "\"++1.0\""}},
      {" 1.0", {integers + "\" 1.0\""}},
      {"18446744073709551616.0", {integers + "\"18446744073709551616.0\""}},
      {"1\t.0", {integers + "\"1\\t.0\""}},
      {"2.0",
       {"spec-version | catalog.specVersion | unsupported specVersion major version: 2 (this implementation "
        "supports major version 1)"}},
      {"18446744073709551615.7",
       {"spec-version | catalog.specVersion | unsupported specVersion major version: 18446744073709551615 (this "
        "implementation supports major version 1)"}},
  };
  for (const auto& [version, errors] : cases) {
    // The model is built directly with only specVersion set. As the empty expected lists show, its
    // default members add no other error.
    model::Velmora catalog;
    catalog.spec_version = version;
    ValidationOptions options;
    // A fixed present keeps time-dependent rules reproducible between runs.
    options.now = testing::test_now();
    EXPECT_EQ(testing::outcome_of(validate_with_options(catalog, options)).errors, errors) << version;
  }
}

TEST(CatalogRules, Duplicates) {
  // `e` writes a version only when one is given and is not "-". An empty or "-" version leaves the
  // member out.
  const auto e = [](std::string_view id, std::string_view version = "") {
    std::string s = R"({"identifier":")" + std::string(id) + R"(","type":"t","url":"https://x")";
    if (version != "-") s += version.empty() ? "" : R"(,"version":")" + std::string(version) + "\"";
    return s + "}";
  };
  // `v` always writes the version member, even an empty one.
  const auto v = [&](std::string_view id, std::string_view version) {
    return R"({"identifier":")" + std::string(id) + R"(","type":"t","url":"https://x","version":")" +
           std::string(version) + "\"}";
  };
  expect_cases({
      {"without, with, without",
       catalog_of(e("urn:a") + "," + v("urn:a", "1") + "," + e("urn:a")),
       {"entry-version-conflict | catalog.entries[1].identifier | identifier \"urn:a\" cannot appear with and "
        "without version",
        "entry-duplicate | catalog.entries[2] | duplicate identifier \"urn:a\" without version differentiation"}},
      {"with, then without",
       catalog_of(v("urn:a", "1") + "," + e("urn:a")),
       {"entry-duplicate | catalog.entries[1] | duplicate identifier \"urn:a\" without version differentiation"}},
      {"the same pair twice",
       catalog_of(v("urn:a", "1") + "," + v("urn:a", "1")),
       {"entry-duplicate | catalog.entries[1] | duplicate (identifier, version) pair: (\"urn:a\", \"1\")"}},
      {"without, then the same pair twice",
       catalog_of(e("urn:a") + "," + v("urn:a", "1") + "," + v("urn:a", "1")),
       {"entry-version-conflict | catalog.entries[1].identifier | identifier \"urn:a\" cannot appear with and "
        "without version",
        "entry-version-conflict | catalog.entries[2].identifier | identifier \"urn:a\" cannot appear with and "
        "without version",
        "entry-duplicate | catalog.entries[2] | duplicate (identifier, version) pair: (\"urn:a\", \"1\")"}},
      {"two versions", catalog_of(v("urn:a", "1") + "," + v("urn:a", "2")), {}},
      {"identifiers differ", catalog_of(e("urn:a") + "," + e("urn:b")), {}},
      {"an empty version is no version",
       catalog_of(v("urn:a", "") + "," + v("urn:a", "")),
       {"entry-duplicate | catalog.entries[1] | duplicate identifier \"urn:a\" without version differentiation"}},
      {"a quoted identifier and version",
       catalog_of(v("urn:\\\"q\\\"", "1\\n") + "," + v("urn:\\\"q\\\"", "1\\n")),
       {"entry-duplicate | catalog.entries[1] | duplicate (identifier, version) pair: (\"urn:\\\"q\\\"\", "
        "\"1\\n\")"}},
      {"a separator in the identifier",
       catalog_of(e("urn:a\u00a0b") + "," + e("urn:a\u00a0b")),
       {"entry-duplicate | catalog.entries[1] | duplicate identifier \"urn:a\\u{a0}b\" without version "
        "differentiation"}},
      {"empty identifiers",
       catalog_of(e("") + "," + e("")),
       {"entry-duplicate | catalog.entries[1] | duplicate identifier \"\" without version differentiation",
        "entry-member-missing | catalog.entries[0].identifier | identifier is required and must not be empty",
        "entry-member-missing | catalog.entries[1].identifier | identifier is required and must not be empty"}},
  });
}

TEST(CatalogRules, EntryMembers) {
  // Exactly one of url or data must be present. A false data counts as present, while a null data
  // or an empty url counts as absent, so an empty url beside data passes. A plain non-URI
  // identifier gets a warning, while an empty one gets only the missing-member error. The last
  // case fixes the order of one entry's own rules.
  expect_cases({
      {"url only", catalog_of(R"({"identifier":"urn:a","type":"t","url":"https://x"})"), {}},
      {"data only", catalog_of(R"({"identifier":"urn:a","type":"t","data":{"k":1}})"), {}},
      {"data false counts", catalog_of(R"({"identifier":"urn:a","type":"t","data":false})"), {}},
      {"no source",
       catalog_of(R"({"identifier":"urn:a","type":"t"})"),
       {"entry-artifact-source | catalog.entries[0] | entry must have exactly one of 'url' or 'data'"}},
      {"an empty url",
       catalog_of(R"({"identifier":"urn:a","type":"t","url":""})"),
       {"entry-artifact-source | catalog.entries[0] | entry must have exactly one of 'url' or 'data'"}},
      {"data null is absent",
       catalog_of(R"({"identifier":"urn:a","type":"t","data":null})"),
       {"entry-artifact-source | catalog.entries[0] | entry must have exactly one of 'url' or 'data'"}},
      {"both",
       catalog_of(R"({"identifier":"urn:a","type":"t","url":"https://x","data":1})"),
       {"entry-artifact-source | catalog.entries[0] | entry must have exactly one of 'url' or 'data', found both"}},
      {"an empty url with data", catalog_of(R"({"identifier":"urn:a","type":"t","url":"","data":1})"), {}},
      {"publisher members",
       catalog_of(R"({"identifier":"urn:a","type":"t","url":"https://x","publisher":{}})"),
       {"publisher-member-missing | catalog.entries[0].publisher.identifier | publisher.identifier is required "
        "and must not be empty",
        "publisher-member-missing | catalog.entries[0].publisher.displayName | publisher.displayName is required "
        "and must not be empty"}},
      {"updatedAt",
       catalog_of(R"({"identifier":"urn:a","type":"t","url":"https://x","updatedAt":"2024-01-01"})"),
       {"timestamp-invalid | catalog.entries[0].updatedAt | updatedAt is not a valid RFC 3339 datetime: "
        "\"2024-01-01\""}},
      {"identifier forms",
       catalog_of(R"({"identifier":"urn:x","type":"t","url":"u"},{"identifier":"x:y","type":"t","url":"u"},)"
                  R"({"identifier":"plain-name","type":"t","url":"u"},{"identifier":"","type":"t","url":"u"})"),
       {"entry-member-missing | catalog.entries[3].identifier | identifier is required and must not be empty"},
       {"identifier-not-uri | catalog.entries[2].identifier | identifier SHOULD be a URN or URI"}},
      {"every entry rule in order",
       catalog_of(R"({"identifier":"","type":"","updatedAt":"soon","extensions":{"bad key":1,)"
                  R"("https://velmora.org/extensions/policy-urls":[]},"publisher":{"identifier":""},)"
                  R"("digest":"nocolon"},{"identifier":"x","type":"t","url":"u"})"),
       {"entry-member-missing | catalog.entries[0].identifier | identifier is required and must not be empty",
        "entry-member-missing | catalog.entries[0].type | type is required and must not be empty",
        "entry-artifact-source | catalog.entries[0] | entry must have exactly one of 'url' or 'data'",
        "timestamp-invalid | catalog.entries[0].updatedAt | updatedAt is not a valid RFC 3339 datetime: \"soon\"",
        "extension-key-invalid | catalog.entries[0].extensions | extension key \"bad key\" must be a valid URL or "
        "a reverse-DNS string",
        "policy-urls-invalid | catalog.entries[0].extensions | https://velmora.org/extensions/policy-urls must be "
        "an object whose privacyPolicyUrl and termsOfServiceUrl, when present, are strings",
        "publisher-member-missing | catalog.entries[0].publisher.identifier | publisher.identifier is required "
        "and must not be empty",
        "publisher-member-missing | catalog.entries[0].publisher.displayName | publisher.displayName is required "
        "and must not be empty",
        "digest-invalid | catalog.entries[0].digest | digest must use the format 'algorithm:hex-value', found "
        "'nocolon'"},
       {"identifier-not-uri | catalog.entries[1].identifier | identifier SHOULD be a URN or URI"}},
  });
}

TEST(CatalogRules, CatalogMembers) {
  // Catalog extension keys are checked, but the policy-urls value is not checked at this level, so
  // its value 3 passes. A broken signature object gets one missing-member error per empty member.
  // The catalog's own members come first, then duplicates, then the entries.
  expect_cases({
      {"extension keys of the catalog, without the policy check",
       R"({"specVersion":"1.0","extensions":{"x:y":1,"a.b":2,"https://velmora.org/extensions/policy-urls":3}})",
       {"extension-key-invalid | catalog.extensions | extension key \"x:y\" must be a valid URL or a reverse-DNS "
        "string"}},
      {"the catalog's signature",
       R"({"specVersion":"1.0","signature":{"signer":"did:web:a","profile":"p","issuedAt":"2025-01-01T00:00:00Z",)"
       R"("jws":"a.b"}})",
       {"signature-form | catalog.signature.jws | jws must use detached compact serialization"}},
      {"the order of the catalog's own members, then duplicates, then entries",
       R"({"specVersion":"x","host":{"displayName":""},"signature":{},"extensions":{"bad":1},)"
       R"("entries":[{"identifier":"","type":"t","url":"u"},{"identifier":"","type":"t","url":"u"}]})",
       {"spec-version | catalog.specVersion | specVersion must be in Major.Minor format (e.g., '1.0'), found \"x\"",
        "host-member-missing | catalog.host.displayName | host.displayName is required and must not be empty",
        "signature-member-missing | catalog.signature.signer | signature.signer is required and must not be empty",
        "signature-member-missing | catalog.signature.profile | signature.profile is required and must not be "
        "empty",
        "signature-member-missing | catalog.signature.issuedAt | signature.issuedAt is required and must not be "
        "empty",
        "signature-member-missing | catalog.signature.jws | signature.jws is required and must not be empty",
        "extension-key-invalid | catalog.extensions | extension key \"bad\" must be a valid URL or a reverse-DNS "
        "string",
        "entry-duplicate | catalog.entries[1] | duplicate identifier \"\" without version differentiation",
        "entry-member-missing | catalog.entries[0].identifier | identifier is required and must not be empty",
        "entry-member-missing | catalog.entries[1].identifier | identifier is required and must not be empty"}},
  });
}

// A catalog entry of the catalog media type carrying `data`.
std::string nested_entry(std::string_view data, std::string_view id = "urn:n") {
  // The catalog media type makes the validator read `data` as a nested catalog.
  return R"({"identifier":")" + std::string(id) + R"(","type":"application/velmora+json","data":)" + std::string(data) +
         "}";
}

TEST(CatalogRules, NestedCatalogs) {
  // Only the exact media type with data present is read as a nested catalog; another letter case
  // is not. Non-object data is reported with its JSON kind. Nested issues use paths that extend
  // through ".data.entries[i]" and come before the outer entry's own warnings. Duplicates are
  // looked for within each catalog only.
  expect_cases({
      {"a url and no data", catalog_of(R"({"identifier":"urn:n","type":"application/velmora+json","url":"u"})"), {}},
      {"another letter case is not the catalog type",
       catalog_of(R"({"identifier":"urn:n","type":"Application/velmora+json","data":"x"})"),
       {}},
      {"a string",
       catalog_of(nested_entry(R"("x")")),
       {"nested-catalog-invalid | catalog.entries[0].data | nested catalog data is not a valid Velmora: invalid "
        "type: string \"x\", expected struct Velmora"}},
      {"other kinds of values",
       catalog_of(nested_entry("true") + "," + nested_entry("1.5", "urn:m") + "," + nested_entry("[1]", "urn:o") + "," +
                  nested_entry("-3", "urn:p")),
       {"nested-catalog-invalid | catalog.entries[0].data | nested catalog data is not a valid Velmora: invalid "
        "type: boolean `true`, expected struct Velmora",
        "nested-catalog-invalid | catalog.entries[1].data | nested catalog data is not a valid Velmora: invalid "
        "type: floating point `1.5`, expected struct Velmora",
        "nested-catalog-invalid | catalog.entries[2].data | nested catalog data is not a valid Velmora: invalid "
        "type: sequence, expected struct Velmora",
        "nested-catalog-invalid | catalog.entries[3].data | nested catalog data is not a valid Velmora: invalid "
        "type: integer `-3`, expected struct Velmora"}},
      {"an object that is no catalog",
       catalog_of(nested_entry(R"({"specVersion":1})")),
       {"nested-catalog-invalid | catalog.entries[0].data | nested catalog data is not a valid Velmora: invalid "
        "type: integer `1`, expected a string"}},
      {"issues of the nested catalog, between the entry's own",
       catalog_of(nested_entry(R"({"specVersion":"1.0","entries":[{"identifier":"","type":"t","url":"u"},)"
                               R"({"identifier":"n","type":"t","url":"u"}]})",
                               "nested")),
       {"entry-member-missing | catalog.entries[0].data.entries[0].identifier | identifier is required and must not "
        "be empty"},
       {"identifier-not-uri | catalog.entries[0].data.entries[1].identifier | identifier SHOULD be a URN or URI",
        "identifier-not-uri | catalog.entries[0].identifier | identifier SHOULD be a URN or URI"}},
      {"duplicates are not looked for across catalogs",
       catalog_of(nested_entry(R"({"specVersion":"1.0","entries":[{"identifier":"urn:n","type":"t","url":"u"}]})")),
       {}},
  });
}

TEST(CatalogRules, NestingDepth) {
  // Five levels of nested catalogs below the root; the innermost carries no data.
  std::string data = R"({"identifier":"urn:n","type":"application/velmora+json","url":"u"})";
  // Each pass wraps the current entry in a catalog and makes that catalog the data of a new nested
  // entry. After five passes, the url-only entry sits five catalogs below the root.
  for (int level = 0; level < 5; ++level) data = nested_entry(catalog_of(data));
  const std::string json = catalog_of(data);
  // The path of the entry in the fourth nested catalog is where the default limit of 4 is
  // exceeded, because its data would be the fifth. Nothing deeper is reported.
  const std::string deepest = "catalog" + [] {
    std::string p;
    for (int level = 0; level < 4; ++level) p += ".entries[0].data";
    return p;
  }() + ".entries[0]";
  expect_cases({{"the default limit",
                 json,
                 {"nested-depth-exceeded | " + deepest + " | nested catalog depth exceeds recommended limit of 4"}}});

  ValidationOptions none;
  // With a limit of 0, the root's first entry is reported even when it has a url and no data: the
  // media type alone triggers the check.
  none.max_nesting_depth = 0;
  expect_cases({{"a limit of 0",
                 json,
                 {"nested-depth-exceeded | catalog.entries[0] | nested catalog depth exceeds recommended limit of 0"}},
                {"a limit of 0 with a url and no data",
                 catalog_of(R"({"identifier":"urn:n","type":"application/velmora+json","url":"u"})"),
                 {"nested-depth-exceeded | catalog.entries[0] | nested catalog depth exceeds recommended limit of 0"}}},
               none);

  ValidationOptions deep;
  // With a limit of 6, the innermost entry's data would be at most the sixth level, so no issue is
  // reported.
  deep.max_nesting_depth = 6;
  expect_cases({{"a limit of 6", json, {}}}, deep);
}

// `validate` uses the default options. Four nested levels (with a plain-typed innermost entry) are
// valid, and a fifth gives exactly one nested-depth error.
TEST(CatalogRules, ValidateUsesTheDefaults) {
  // Nested four levels deep is allowed by default, five is not.
  std::string data = R"({"identifier":"urn:n","type":"t","url":"u"})";
  for (int level = 0; level < 4; ++level) data = nested_entry(catalog_of(data));
  EXPECT_TRUE(validate(testing::read_catalog_text(catalog_of(data))).valid);
  data = nested_entry(catalog_of(data));
  const auto report = validate(testing::read_catalog_text(catalog_of(data)));
  // Fatal, so `errors[0]` is only read when exactly one error exists.
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(report.errors[0].rule, RuleId::NestedDepthExceeded);
}

}  // namespace
}  // namespace velmora::validate
