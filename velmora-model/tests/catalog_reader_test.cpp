// Reading catalog documents into records: member kinds, defaults, repeated
// and unnamed members, trust manifests, and every error at its position,
// through the text, byte and stream readers.

#include "velmora/model/catalog_reader.hpp"

#include <gtest/gtest.h>

#include "stream_fakes.hpp"
#include "velmora/model/record_writer.hpp"

namespace velmora::model {
namespace {

// Turns a reader's result into the text the cases compare: the record in compact JSON, or "error:
// " followed by the error's own text. The byte and stream paths share it because both return a
// Velmora or a JsonError.
std::string show(const std::expected<Velmora, JsonError>& r) {
  if (!r) return "error: " + r.error().text();
  return record_to_json(*r, JsonLayout::Compact);
}

// The text reader's error text carries a "JSON error: " prefix. AllReaders therefore builds a
// separate expectation for this path instead of reusing the byte and stream one.
std::string via_text(std::string_view in) {
  auto r = parse_catalog_str(in);
  if (!r) return "error: " + r.error().text();
  return record_to_json(*r, JsonLayout::Compact);
}
// The byte reader's results set the table's main column: each Case's expected text is exactly what
// this path must produce.
std::string via_bytes(std::string_view in) { return show(load_catalog_from_slice(in)); }
// With the default chunk of 1 the stream hands the reader a single byte per read, so every token
// is split across reads. With 4096 the table's documents normally arrive in one read. Both sizes
// must give the same text.
std::string via_stream(std::string_view in, std::size_t chunk = 1) {
  test::ChunkedStream s{std::string(in), {chunk}};
  return show(load_catalog_from_reader(s));
}

// One row of the table. Only when the stream reader reports an error one column later than the
// byte reader does the row fill in stream. In "[]" or "12 ", for example, the stream reader has
// already consumed the byte that follows the offending value.
struct Case {
  std::string input;
  std::string expected;     // compact record, or "error: " and the text
  // Left empty, AllReaders expects the stream reader to give exactly the byte reader's text.
  std::string stream = {};  // through the stream reader, when it differs
};

// Called by gtest to name a failing parameter. It prints only the input document, so long expected
// records do not swamp the report.
void PrintTo(const Case& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

class CatalogTable : public testing::TestWithParam<Case> {};

// Each case goes through four paths: bytes, text, and the stream reader at two chunk sizes. A
// position that depends on how the input was cut shows up as a mismatch between the two stream
// checks.
TEST_P(CatalogTable, AllReaders) {
  const Case& c = GetParam();
  EXPECT_EQ(via_bytes(c.input), c.expected);
  // The 7 characters of "error: " are cut off and "error: JSON error: " is put in front. "error:
  // EOF while parsing..." thus becomes "error: JSON error: EOF while parsing...". Success records
  // are compared unchanged.
  const std::string text_expected =
      c.expected.starts_with("error: ") ? "error: JSON error: " + c.expected.substr(7) : c.expected;
  EXPECT_EQ(via_text(c.input), text_expected);
  // A reference, not a copy: it binds to whichever string the case supplies.
  const std::string& stream = c.stream.empty() ? c.expected : c.stream;
  EXPECT_EQ(via_stream(c.input), stream);
  // Sharing the expectation with the one-byte run proves that error columns and the record do not
  // depend on where reads end.
  EXPECT_EQ(via_stream(c.input, 4096), stream);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Documents, CatalogTable, testing::Values(
    Case{"{}", R"({"specVersion":"","entries":[]})"},
    Case{" \t\r\n{}\r\n", R"({"specVersion":"","entries":[]})"},
    Case{"", "error: EOF while parsing a value at line 1 column 0"},
    Case{"  ", "error: EOF while parsing a value at line 1 column 2"},
    Case{"[]", "error: invalid type: sequence, expected struct Velmora at line 1 column 0",
               "error: invalid type: sequence, expected struct Velmora at line 1 column 1"},
    Case{"null", "error: invalid type: null, expected struct Velmora at line 1 column 4"},
    Case{"\"x\"", "error: invalid type: string \"x\", expected struct Velmora at line 1 column 3"},
    Case{"12 ", "error: invalid type: integer `12`, expected struct Velmora at line 1 column 2",
                "error: invalid type: integer `12`, expected struct Velmora at line 1 column 3"},
    Case{"\xEF\xBB\xBF{}", "error: expected value at line 1 column 1"},
    Case{"{} x", "error: trailing characters at line 1 column 4"},
    Case{"{}\f", "error: trailing characters at line 1 column 3"},
    Case{std::string("{}\0", 3), "error: trailing characters at line 1 column 3"},
    Case{"{\"specVersion\":\"1.0\"} {}", "error: trailing characters at line 1 column 23"},
    Case{"{\n  \"specVersion\": null}", "error: invalid type: null, expected a string at line 2 column 21"},
    Case{R"({"specVersion": 5})", "error: invalid type: integer `5`, expected a string at line 1 column 17",
                              "error: invalid type: integer `5`, expected a string at line 1 column 18"},
    Case{R"({"host": null, "host": null})", "error: duplicate field `host` at line 1 column 21",
                                        "error: duplicate field `host` at line 1 column 22"},
    Case{R"({"specVersion":"1","specVersion":"1"})", "error: duplicate field `specVersion` at line 1 column 32",
                                                 "error: duplicate field `specVersion` at line 1 column 33"},
    Case{R"({"entries": null})", "error: invalid type: null, expected a sequence at line 1 column 16"},
    Case{R"({"entries": {}})", "error: invalid type: map, expected a sequence at line 1 column 12",
                           "error: invalid type: map, expected a sequence at line 1 column 13"},
    Case{R"({"entries": [null]})", "error: invalid type: null, expected struct CatalogEntry at line 1 column 17"},
    Case{R"({"entries": [[]]})", "error: invalid type: sequence, expected struct CatalogEntry at line 1 column 13",
                             "error: invalid type: sequence, expected struct CatalogEntry at line 1 column 14"},
    Case{R"({"host": null, "signature": null, "additionalSignatures": null, "extensions": null})",
         R"({"specVersion":"","entries":[]})"},
    Case{R"({"host": [1]})", "error: invalid type: sequence, expected struct HostInfo at line 1 column 9",
                         "error: invalid type: sequence, expected struct HostInfo at line 1 column 10"},
    Case{R"({"host": "h"})", "error: invalid type: string \"h\", expected struct HostInfo at line 1 column 12"},
    Case{R"({"host": nul})", "error: expected ident at line 1 column 13"},
    Case{R"({"host": nu)", "error: EOF while parsing a value at line 1 column 11"},
    Case{R"({"signature": 5})", "error: invalid type: integer `5`, expected struct Signature at line 1 column 15",
                            "error: invalid type: integer `5`, expected struct Signature at line 1 column 16"},
    Case{R"({"extensions": []})", "error: invalid type: sequence, expected a map at line 1 column 15",
                              "error: invalid type: sequence, expected a map at line 1 column 16"},
    Case{R"({"extensions": {"a": 1, "a": {"b": 2}}, "additionalSignatures": [1, "x"]})",
         R"({"specVersion":"","entries":[],"additionalSignatures":[1,"x"],"extensions":{"a":{"b":2}}})"},
    Case{R"({"additionalSignatures": 0, "extensions": {}})",
         R"({"specVersion":"","entries":[],"additionalSignatures":0,"extensions":{}})"},
    Case{R"({"z": 1, "SpecVersion": "x", "a": null, "Z": [], "z": 2.0, "sp\u0065cVersion": "1.0"})",
         R"({"specVersion":"1.0","entries":[],"SpecVersion":"x","Z":[],"a":null,"z":2.0})"},
    Case{R"({"specVersion": "1.0", "host": {"displayName": "H", "b": 1, "a": 2, "identifier": null}})",
         R"({"specVersion":"1.0","host":{"displayName":"H","a":2,"b":1},"entries":[]})"},
    Case{R"({"host": {}})", R"({"specVersion":"","host":{"displayName":""},"entries":[]})"},
    Case{R"({"host": {"displayName": null}})", "error: invalid type: null, expected a string at line 1 column 29"},
    Case{R"({"host": {"identifier": 5}})", "error: invalid type: integer `5`, expected a string at line 1 column 25",
                                       "error: invalid type: integer `5`, expected a string at line 1 column 26"},
    Case{R"({"signature": {"signature":{}}})",
         R"({"specVersion":"","entries":[],"signature":{"signer":"","profile":"","issuedAt":"","jws":"","signature":{}}})"},
    // A signature giving jws twice, without whitespace: reported at the second name's closing quote.
    Case{R"({"signature":{"jws":"a","jws":"b"}})", "error: duplicate field `jws` at line 1 column 29",
                                              "error: duplicate field `jws` at line 1 column 30"},
    Case{R"({"signature":{"expiresAt":null,"expiresAt":"x"}})", "error: duplicate field `expiresAt` at line 1 column 42",
                                                           "error: duplicate field `expiresAt` at line 1 column 43"},
    Case{R"({"signature":{"expiresAt":null}})", R"({"specVersion":"","entries":[],"signature":{"signer":"","profile":"","issuedAt":"","jws":""}})"},
    Case{R"({"signature":{"expiresAt":"","z":1,"a":null}})",
         R"({"specVersion":"","entries":[],"signature":{"signer":"","profile":"","issuedAt":"","expiresAt":"","jws":"","a":null,"z":1}})"},
    // One level for the document, 126 inside additionalSignatures.
    Case{"{\"additionalSignatures\":" + std::string(126, '[') + std::string(126, ']') + "}",
         "{\"specVersion\":\"\",\"entries\":[],\"additionalSignatures\":" + std::string(126, '[') + std::string(126, ']') + "}"},
    Case{"{\"additionalSignatures\":" + std::string(127, '[') + std::string(127, ']') + "}",
         "error: recursion limit exceeded at line 1 column 151"}));

INSTANTIATE_TEST_SUITE_P(Entries, CatalogTable, testing::Values(
    Case{R"({"entries": [{}]})", R"({"specVersion":"","entries":[{"identifier":"","type":""}]})"},
    Case{R"({"entries": [{"tags": null}]})", "error: invalid type: null, expected a sequence at line 1 column 26"},
    Case{R"({"entries": [{"trustManifests": null}]})", "error: invalid type: null, expected a sequence at line 1 column 36"},
    Case{R"({"entries": [{"identifier": null}]})", "error: invalid type: null, expected a string at line 1 column 32"},
    Case{R"({"entries": [{"tags": [], "trustManifests": []}]})", R"({"specVersion":"","entries":[{"identifier":"","type":""}]})"},
    Case{R"({"entries": [{"tags": ["a", 1]}]})", "error: invalid type: integer `1`, expected a string at line 1 column 29",
                                             "error: invalid type: integer `1`, expected a string at line 1 column 30"},
    Case{R"({"entries": [{"tags": ["a",]}]})", "error: trailing comma at line 1 column 28"},
    Case{R"({"entries": [{"tags": ["a" "b"]}]})", "error: expected `,` or `]` at line 1 column 28"},
    Case{R"({"entries": [{"tags": ["a")", "error: EOF while parsing a list at line 1 column 26"},
    Case{R"({"entries": [{"tags": ["a",)", "error: EOF while parsing a value at line 1 column 27"},
    Case{R"({"entries": [{"data": null, "displayName": null, "publisher": null, "extensions": null}]})",
         R"({"specVersion":"","entries":[{"identifier":"","type":""}]})"},
    Case{R"({"entries": [{"data": false, "displayName": ""}, {"data": 0}, {"data": ""}, {"data": []}, {"data": {"b": 1, "a": 2}}]})",
         R"({"specVersion":"","entries":[{"identifier":"","displayName":"","type":"","data":false},{"identifier":"","type":"","data":0},{"identifier":"","type":"","data":""},{"identifier":"","type":"","data":[]},{"identifier":"","type":"","data":{"a":2,"b":1}}]})"},
    Case{R"({"entries": [{"displayName": null, "displayName": "x"}]})", "error: duplicate field `displayName` at line 1 column 48",
                                                                 "error: duplicate field `displayName` at line 1 column 49"},
    // A repeated member fails before its value is read.
    Case{R"({"entries": [{"tags": [], "tags": ]})", "error: duplicate field `tags` at line 1 column 32",
                                                "error: duplicate field `tags` at line 1 column 33"},
    Case{R"({"entries": [{"Tags": 1, "URL": 2, "t\u0061gs": ["x"], "unknown_members": 3, "source_json": 4}]})",
         R"({"specVersion":"","entries":[{"identifier":"","type":"","tags":["x"],"Tags":1,"URL":2,"source_json":4,"unknown_members":3}]})"},
    Case{R"({"entries": [{"x": 1, "x": 2}]})", R"({"specVersion":"","entries":[{"identifier":"","type":"","x":2}]})"},
    Case{R"({"entries": [{"z": 0, "a": 0, "extensions": {}, "updatedAt": "u", "trustManifests": [{}], "digest": "d", "publisher": {"logoUrl": 1}, "tags": ["t"], "description": "de", "version": "v", "data": 1, "url": "u", "type": "ty", "displayName": "dn", "identifier": "id"}]})",
         R"({"specVersion":"","entries":[{"identifier":"id","displayName":"dn","type":"ty","url":"u","data":1,"version":"v","description":"de","tags":["t"],"publisher":{"identifier":"","displayName":"","logoUrl":1},"digest":"d","trustManifests":[{"contributor":""}],"updatedAt":"u","extensions":{},"a":0,"z":0}]})"},
    Case{R"({"entries": [{"publisher": []}]})", "error: invalid type: sequence, expected struct Publisher at line 1 column 27",
                                            "error: invalid type: sequence, expected struct Publisher at line 1 column 28"},
    Case{R"({"entries": [{"publisher": {"identifier": null}}]})", "error: invalid type: null, expected a string at line 1 column 46"},
    Case{R"({"entries": [{"publisher": {"identityType": null, "identityType": "x"}}]})", "error: duplicate field `identityType` at line 1 column 64",
                                                                                  "error: duplicate field `identityType` at line 1 column 65"}));

// Inside a trust manifest, a repeated member keeps its last value ("contributor" twice gives "b",
// "jws" twice gives "b"). By contrast, the catalog's own signature refuses a repeated jws. Syntax
// errors such as the missing `:` keep their exact column. The u64 size accepts
// 18446744073709551615, but one more is read as a floating point value and refused.
INSTANTIATE_TEST_SUITE_P(TrustManifests, CatalogTable, testing::Values(
    // Errors of the second stage are placed where the list closes.
    Case{R"({"entries":[{"trustManifests":[{"contributor":5}]}]})",
         "error: invalid type: integer `5`, expected a string at line 1 column 49"},
    Case{R"({"entries":[{"trustManifests":[{"contributor":5}] }]})",
         "error: invalid type: integer `5`, expected a string at line 1 column 49"},
    Case{"{\"entries\":[{\"trustManifests\":[{\"contributor\":5},\n    {}]}]}",
         "error: invalid type: integer `5`, expected a string at line 2 column 4",
         "error: invalid type: integer `5`, expected a string at line 2 column 5"},
    Case{R"({"entries":[{"trustManifests":[5]}]})", "error: invalid type: integer `5`, expected struct TrustManifest at line 1 column 33"},
    Case{R"({"entries":[{"trustManifests":[null, {}]}]})", "error: invalid type: null, expected struct TrustManifest at line 1 column 37",
                                                        "error: invalid type: null, expected struct TrustManifest at line 1 column 38"},
    Case{R"({"entries":[{"trustManifests":[[]]}]})", "error: invalid type: sequence, expected struct TrustManifest at line 1 column 34"},
    Case{R"({"entries":[{"trustManifests":[{"subject": 1, "attestations": 2}]}]})",
         "error: invalid type: integer `2`, expected a sequence at line 1 column 65"},
    Case{R"({"entries":[{"trustManifests":[{"contributor": 1, "contributor": "b"}]}]})",
         R"({"specVersion":"","entries":[{"identifier":"","type":"","trustManifests":[{"contributor":"b"}]}]})"},
    Case{R"({"entries":[{"trustManifests":[{"contributor" 1}]}]})", "error: expected `:` at line 1 column 47"},
    Case{R"({"entries":[{"trustManifests":[{"subject": null, "additionalSignatures": null, "attestations": [], "x": 1.0, "y": 1}]}]})",
         R"({"specVersion":"","entries":[{"identifier":"","type":"","trustManifests":[{"contributor":"","x":1.0,"y":1}]}]})"},
    Case{R"({"entries":[{"trustManifests":[{"trustSchema": {"verificationMethods": null}}]}]})",
         "error: invalid type: null, expected a sequence at line 1 column 78"},
    Case{R"({"entries":[{"trustManifests":[{"trustSchema": {"governanceUri": null, "verificationMethods": ["m", 2]}}]}]})",
         "error: invalid type: integer `2`, expected a string at line 1 column 105"},
    Case{R"({"entries":[{"trustManifests":[{"attestations": [{"size": -1}]}]}]})",
         "error: invalid value: integer `-1`, expected u64 at line 1 column 64"},
    Case{R"({"entries":[{"trustManifests":[{"attestations": [{"size": 1.0}]}]}]})",
         "error: invalid type: floating point `1.0`, expected u64 at line 1 column 65"},
    Case{R"({"entries":[{"trustManifests":[{"attestations": [{"size": -0}]}]}]})",
         "error: invalid type: floating point `-0.0`, expected u64 at line 1 column 64"},
    Case{R"({"entries":[{"trustManifests":[{"attestations": [{"size": 18446744073709551616}]}]}]})",
         "error: invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 82"},
    Case{R"({"entries":[{"trustManifests":[{"attestations": [{"size": "3"}]}]}]})",
         "error: invalid type: string \"3\", expected u64 at line 1 column 65"},
    Case{R"({"entries":[{"trustManifests":[{"attestations": [{"uri": 5, "size": -1}]}]}]})",
         "error: invalid value: integer `-1`, expected u64 at line 1 column 74"},
    Case{R"({"entries":[{"trustManifests":[{"attestations": [[]]}]}]})",
         "error: invalid type: sequence, expected struct Attestation at line 1 column 54"},
    Case{R"({"entries":[{"trustManifests":[{"attestations": [{"size": 0, "Type": "t", "digest": null}], "provenance": [{}]}]}]})",
         R"({"specVersion":"","entries":[{"identifier":"","type":"","trustManifests":[{"contributor":"","attestations":[{"type":"","uri":"","size":0,"Type":"t"}],"provenance":[{"relation":"","sourceId":""}]}]}]})"},
    Case{R"({"entries":[{"trustManifests":[{"subject": {"digest": null}}]}]})",
         "error: invalid type: null, expected a string at line 1 column 61"},
    Case{R"({"entries":[{"trustManifests":[{"subject": {"version": ""}, "extensions": 5}]}]})",
         "error: invalid type: integer `5`, expected a map at line 1 column 77"},
    Case{R"({"entries":[{"trustManifests":[{"signature": {"signer": 1, "profile": 2}}]}]})",
         "error: invalid type: integer `2`, expected a string at line 1 column 74"},
    Case{R"({"entries":[{"trustManifests":[{"signature": {"jws": "a", "jws": "b"}}]}]})",
         R"({"specVersion":"","entries":[{"identifier":"","type":"","trustManifests":[{"contributor":"","signature":{"signer":"","profile":"","issuedAt":"","jws":"b"}}]}]})"},
    Case{R"({"entries":[{"trustManifests":[{"attestations": [{"size": 18446744073709551615}]}]}]})",
         R"({"specVersion":"","entries":[{"identifier":"","type":"","trustManifests":[{"contributor":"","attestations":[{"type":"","uri":"","size":18446744073709551615}]}]}]})"}));
// clang-format on

TEST(CatalogReader, InvalidUtf8InAnyStringFailsInByteAndStreamReaders) {
  // The malformed byte is placed in turn in a named member's value, an unnamed member's name, a
  // nested record's string, an unnamed entry member's value and a trust manifest's member name.
  // Each of these must fail the same way.
  for (const std::string doc : {
           "{\"specVersion\": \"a\xFF\"}",
           "{\"a\xFF\": 1}",
           "{\"host\": {\"displayName\": \"a\xFF\"}}",
           "{\"entries\": [{\"x\": \"a\xFF\"}]}",
           "{\"entries\": [{\"trustManifests\": [{\"a\xFF\": 1}]}]}",
       }) {
    // Only the prefix is fixed here, since the column differs from document to document. The
    // stream reader must then match the byte reader's full text, column included.
    EXPECT_TRUE(via_bytes(doc).starts_with("error: invalid unicode code point at line 1 column ")) << doc;
    EXPECT_EQ(via_stream(doc), via_bytes(doc)) << doc;
  }
  // Byte 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the string
  // is invalid. This case pins the exact column, 20.
  EXPECT_EQ(via_bytes("{\"specVersion\": \"ab\xC3\x28\"}"), "error: invalid unicode code point at line 1 column 20");
}

// A failing or interrupted stream is checked apart from the table, because its outcome depends on
// the stream and not on the document text.
TEST(CatalogReader, StreamFailuresHaveNoPosition) {
  // The document plus its two trailing spaces is 24 bytes long, the same number given to
  // fail_after.
  test::ChunkedStream s("{\"specVersion\": \"1.0\"}  ", {1});
  s.fail_after = 24;
  // The expected text is kFailText alone after "error: ", with no line and column, unlike every
  // JSON error in the table.
  EXPECT_EQ(show(load_catalog_from_reader(s)), "error: " + test::kFailText);
  test::ChunkedStream t("{\"specVersion\": \"1.0\"}", {1});
  // Interrupted reads still yield the full record, so an interruption is not reported as a
  // failure.
  t.interrupt_every_read = true;
  EXPECT_EQ(show(load_catalog_from_reader(t)), R"({"specVersion":"1.0","entries":[]})");
}

// Each ModelError kind puts its own prefix before its message: "I/O error: ", "JSON error: " or
// "regex error: ".
TEST(CatalogReader, ModelErrorTexts) {
  EXPECT_EQ(ModelError::io("No such file or directory").text(), "I/O error: No such file or directory");
  // parse_catalog_bytes reports empty input as the table's first error, wrapped in the "JSON
  // error: " prefix.
  EXPECT_EQ(parse_catalog_bytes("").error().text(), "JSON error: EOF while parsing a value at line 1 column 0");
  EXPECT_EQ((ModelError{ModelError::Kind::Regex, "bad"}.text()), "regex error: bad");
}

// A parsed manifest keeps a parsed copy of its source object. get_source_json_if_unchanged hands
// back a pointer to that copy only while the manifest's fields still equal what the source gives,
// and compares values each time. Editing a field and then restoring it makes the source usable
// again.
TEST(CatalogReader, TrustManifestKeepsItsSourceWhileUnchanged) {
  auto catalog = parse_catalog_str(
      R"({"entries":[{"trustManifests":[{"contributor":"c","subject":null,"attestations":[],"x":1,"y":1.50,)"
      R"("signature":{"signer":"s","kid":null},"provenance":[{"relation":"r"}]}]}]})");
  ASSERT_TRUE(catalog.has_value());
  TrustManifest& m = catalog->entries[0].trust_manifests[0];
  ASSERT_TRUE(m.source_json.has_value());
  const JsonValue* source = get_source_json_if_unchanged(m);
  // The pointer must be to the manifest's own stored value, not to a fresh copy.
  ASSERT_EQ(source, &*m.source_json);
  // The source is a parsed value, not the raw text. Its members come out sorted by name, and 1.50
  // prints as 1.5. Members that read as null or empty (subject, kid, attestations) are still kept
  // as given.
  EXPECT_EQ(
      to_json(*source, JsonLayout::Compact),
      R"({"attestations":[],"contributor":"c","provenance":[{"relation":"r"}],"signature":{"kid":null,"signer":"s"},"subject":null,"x":1,"y":1.5})");

  m.contributor = "other";
  EXPECT_EQ(get_source_json_if_unchanged(m), nullptr);
  m.contributor = "c";
  EXPECT_NE(get_source_json_if_unchanged(m), nullptr);

  // 1.0 and 1 count as different values, so storing a float where an integer was read breaks the
  // match until the integer is put back.
  m.unknown_members.insert_or_assign("x", JsonValue(1.0));
  EXPECT_EQ(get_source_json_if_unchanged(m), nullptr);
  m.unknown_members.insert_or_assign("x", JsonValue(1));
  EXPECT_NE(get_source_json_if_unchanged(m), nullptr);

  // Adding an attestation counts as a change, and clearing the list afterwards restores the match
  // for the copy below.
  m.attestations.emplace_back();
  EXPECT_EQ(get_source_json_if_unchanged(m), nullptr);
  m.attestations.clear();

  // A copy carries the source along and still matches it. It also compares equal to the original.
  TrustManifest copy = m;
  EXPECT_NE(get_source_json_if_unchanged(copy), nullptr);
  EXPECT_EQ(copy, m);

  // A manifest built in code has no source, so the lookup gives nullptr even when its fields look
  // like a parsed one's.
  TrustManifest built;
  built.contributor = "c";
  EXPECT_EQ(get_source_json_if_unchanged(built), nullptr);
}

// A blob byte list is a JSON array of integers from 0 to 255. Anything else is refused with the
// same kind of message the catalog reader uses, naming u8 as the expected type.
TEST(CatalogReader, BlobByteList) {
  auto bytes = [](std::string_view in) -> std::string {
    auto r = parse_blob_byte_list(in);
    if (!r) return "error: " + r.error().text();
    std::string out;
    for (auto b : *r) out += std::to_string(b) + ",";
    return out;
  };
  EXPECT_EQ(bytes("[0, 255]"), "0,255,");
  EXPECT_EQ(bytes("[]"), "");
  EXPECT_EQ(bytes("[256]"), "error: invalid value: integer `256`, expected u8 at line 1 column 4");
  EXPECT_EQ(bytes("[-1]"), "error: invalid value: integer `-1`, expected u8 at line 1 column 3");
  EXPECT_EQ(bytes("[1.0]"), "error: invalid type: floating point `1.0`, expected u8 at line 1 column 4");
  // "-0" is treated as a floating point value, not an integer, so it is refused even though it
  // equals zero.
  EXPECT_EQ(bytes("[-0]"), "error: invalid type: floating point `-0.0`, expected u8 at line 1 column 3");
  EXPECT_EQ(bytes("[\"AA==\"]"), "error: invalid type: string \"AA==\", expected u8 at line 1 column 7");
  EXPECT_EQ(bytes("\"AA==\""), "error: invalid type: string \"AA==\", expected a sequence at line 1 column 6");
  EXPECT_EQ(bytes("null"), "error: invalid type: null, expected a sequence at line 1 column 4");
  // The error points at the x, the first byte that cannot start a value.
  EXPECT_EQ(bytes("[1,x]"), "error: expected value at line 1 column 4");
}

// Long byte lists are read by a fast path that hands anything unusual to the
// general element loop: after a run of ordinary elements, every ending reads
// as it does alone, at the position shifted by the run.
TEST(CatalogReader, LongBlobByteListsReadAsShortOnes) {
  // The line is left out of the error text here, so that an error column can be shifted by the
  // run's length and compared directly.
  auto bytes = [](std::string_view in) -> std::string {
    auto r = parse_blob_byte_list(in);
    if (!r) return "error: " + r.error().message + " at column " + std::to_string(r.error().column);
    std::string out;
    for (auto b : *r) out += std::to_string(b) + ",";
    return out;
  };
  // The run holds 50 valid bytes, 0, 5, …, 245, each followed by ", ". run_bytes holds the values
  // this lambda would print for them.
  std::string run;
  std::string run_bytes;
  for (int i = 0; i < 50; ++i) {
    run += std::to_string(i * 5) + ", ";
    run_bytes += std::to_string(i * 5) + ",";
  }
  for (const std::string_view rest :
       {"256]", "007]", "1.5]", "1e2]", "12,]", "1 2]", "-1]", "\"a\"]", "255,0,  9 ,\t10 ]", "1", "1000]", "0]",
        "10,20,30,40,50,60,70,80,90,100,110,120]", "3,                    4]"}) {
    // Room after the ending, so that the fast path meets it.
    const std::string padded = std::string(rest) + std::string(30, ' ');
    // The same ending parsed with no run in front of it, as the reference.
    const std::string alone = bytes("[" + padded);
    const std::string after_run = bytes("[" + run + padded);
    if (alone.rfind("error: ", 0) == 0) {
      // The column is the number after the last space of the error text, for example "...expected
      // u8 at column 4" for "[256]".
      const std::size_t at = alone.rfind(' ');
      const std::string shifted =
          alone.substr(0, at + 1) + std::to_string(std::stoul(alone.substr(at + 1)) + run.size());
      EXPECT_EQ(after_run, shifted) << rest;
    } else {
      // On success, the run's 50 values must come first, followed by the ending's own values.
      EXPECT_EQ(after_run, run_bytes + alone) << rest;
    }
  }
  // Lines of their own, as an artifact set writes them.
  std::string lines = "[\n      1";
  // The first element, 1, plus 1000 more gives 1001 elements. The last element is written as 999 %
  // 256, which is 231.
  for (int i = 0; i < 1000; ++i) lines += ",\n      " + std::to_string(i % 256);
  lines += "\n    ]";
  auto r = parse_blob_byte_list(lines);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1001u);
  EXPECT_EQ((*r)[1000], 999 % 256);
}

// write_catalog uses a two-space indent and puts each member on its own line. An empty entry list
// is written as [] and an empty object as {}. host shows only the displayName that was set.
TEST(RecordWriter, IndentedCatalogLayout) {
  Velmora registry;
  registry.spec_version = "1.0";
  registry.host = HostInfo{.display_name = "velmora local registry"};
  EXPECT_EQ(write_catalog(registry), R"({
  "specVersion": "1.0",
  "host": {
    "displayName": "velmora local registry"
  },
  "entries": []
})");
  // This second catalog checks how read values come out again: unnamed entry members follow the
  // named ones ("Zeta" before "alpha" in byte order), and the -0 read as floating point is written
  // as -0.0.
  auto c = parse_catalog_str(
      R"({"entries":[{"identifier":"i","tags":["a"],"extensions":{},"Zeta":1,"alpha":[]}],"extensions":{"k":{"n":-0}}})");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(write_catalog(*c), R"({
  "specVersion": "",
  "entries": [
    {
      "identifier": "i",
      "type": "",
      "tags": [
        "a"
      ],
      "extensions": {},
      "Zeta": 1,
      "alpha": []
    }
  ],
  "extensions": {
    "k": {
      "n": -0.0
    }
  }
})");
}

// Writing to a sink must give the same text as writing to a string. A sink's failure must reach
// the caller with its text unchanged.
TEST(RecordWriter, OutputStreamFormMatchesBufferAndReportsFailure) {
  auto c = parse_catalog_str(R"({"specVersion":"1.0","entries":[{"identifier":"x","data":{"b":[1,2.5,"\n"]}}]})");
  ASSERT_TRUE(c.has_value());
  std::string streamed;
  platform::StringSink sink(streamed);
  ASSERT_TRUE(write_catalog(*c, sink).has_value());
  EXPECT_EQ(streamed, write_catalog(*c));

  // This sink refuses every write, so the first write attempted already ends the run.
  struct Full final : platform::OutputSink {
    std::expected<void, platform::IoError> write_all(std::string_view) override {
      return std::unexpected(platform::IoError{28, "No space left on device"});
    }
  } full;
  auto r = write_catalog(*c, full);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "No space left on device");
}

}  // namespace
}  // namespace velmora::model
