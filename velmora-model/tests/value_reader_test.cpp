// Reading records from value trees: member kinds, absent and null members,
// extra members with their number forms, the texts of refused values, which
// member's error wins, and the two ways of holding the source (taken over or
// read in place), which must agree.

#include "velmora/model/value_reader.hpp"

#include <gtest/gtest.h>

#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/json_reader.hpp"
#include "velmora/model/record_writer.hpp"

namespace velmora::model {
namespace {

// Checks records read from parsed JSON value trees with read_record_from_value, read_catalog and
// deserialize_trust_manifest, rather than from text. via_value reads each table row twice, once
// from a const copy that must stay unchanged and once from a moved copy, and both must give the
// same text; catalog rows are also checked against read_catalog. show requires every value-tree
// error to lack a position. The tables cover defaults, nulls, type refusals and the wording of
// their messages, extra members with their number forms, and which member's error wins. The
// remaining tests compare name order with text order, the source kept by trust manifests, buffers
// moved rather than copied, and how much room lists reserve.
JsonValue parsed(std::string_view json) {
  // A parse failure marks the test failed but still returns a default JsonValue, so the caller
  // runs on and reports its own mismatch.
  auto v = parse_json(json);
  EXPECT_TRUE(v.has_value()) << json;
  return v ? std::move(*v) : JsonValue();
}

template <Record R>
std::string show(const std::expected<R, JsonError>& r) {
  if (!r) {
    // Value-tree errors must carry no line or column. One that does fails the test, though its
    // text is still returned for the row comparison.
    EXPECT_FALSE(r.error().has_position()) << r.error().text();
    return "error: " + r.error().text();
  }
  return record_to_json(*r, JsonLayout::Compact);
}

// Reads `json` as an R both in place and by taking it over; both must give
// the same, and reading in place must leave the value as it was.
template <Record R>
std::string via_value(std::string_view json) {
  // Kept const as the reference that both reads are checked against.
  const JsonValue source = parsed(json);
  JsonValue value = source;
  // std::as_const selects the overload that reads in place. Afterwards the copy must still equal
  // source, so that read changes nothing.
  const std::string in_place = show(read_record_from_value<R>(std::as_const(value)));
  EXPECT_EQ(value, source) << json;
  // Moving the same copy selects the overload that takes the tree over. Its text must match the
  // in-place text exactly, errors included.
  const std::string taken = show(read_record_from_value<R>(std::move(value)));
  EXPECT_EQ(in_place, taken) << json;
  // For the catalog root, read_catalog on the untouched source must give the same text as well.
  if constexpr (std::is_same_v<R, Velmora>) {
    EXPECT_EQ(show(read_catalog(source)), taken);
  }
  return taken;
}

// read is one of the via_value instantiations below, so each row names the record type and runs
// every cross-check in via_value.
struct Case {
  std::string (*read)(std::string_view);
  std::string input;
  std::string expected;  // compact record, or "error: " and the message
};

// Only the input is printed, so a failing row is shown by its JSON rather than by the raw bytes of
// the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

class ValueTable : public testing::TestWithParam<Case> {};

TEST_P(ValueTable, Reads) { EXPECT_EQ(GetParam().read(GetParam().input), GetParam().expected); }

constexpr auto catalog = &via_value<Velmora>;
constexpr auto entry = &via_value<CatalogEntry>;
constexpr auto signature = &via_value<Signature>;
constexpr auto host = &via_value<HostInfo>;
constexpr auto publisher = &via_value<Publisher>;
constexpr auto subject = &via_value<Subject>;
constexpr auto schema = &via_value<TrustSchema>;
constexpr auto attestation = &via_value<Attestation>;
constexpr auto provenance = &via_value<ProvenanceLink>;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Catalogs, ValueTable, testing::Values(
    Case{catalog, "{}", R"({"specVersion":"","entries":[]})"},
    Case{catalog, "[]", "error: invalid type: sequence, expected struct Velmora"},
    Case{catalog, "5", "error: invalid type: integer `5`, expected struct Velmora"},
    Case{catalog, "true", "error: invalid type: boolean `true`, expected struct Velmora"},
    Case{catalog, R"("a\"b\u0301\u0007é")", "error: invalid type: string \"a\\\"b\\u{301}\\u{7}é\", expected struct Velmora"},
    Case{catalog, R"("a\u00a0b\u3000")", "error: invalid type: string \"a\\u{a0}b\\u{3000}\", expected struct Velmora"},
    Case{catalog, R"({"specVersion": null})", "error: invalid type: null, expected a string"},
    Case{catalog, R"({"specVersion": 1.0})", "error: invalid type: floating point `1.0`, expected a string"},
    Case{catalog, R"({"specVersion": 1e16})", "error: invalid type: floating point `1e+16`, expected a string"},
    Case{catalog, R"({"specVersion": 0.000015})", "error: invalid type: floating point `0.000015`, expected a string"},
    Case{catalog, R"({"specVersion": -3})", "error: invalid type: integer `-3`, expected a string"},
    Case{catalog, R"({"entries": {}})", "error: invalid type: map, expected a sequence"},
    Case{catalog, R"({"entries": [1]})", "error: invalid type: integer `1`, expected struct CatalogEntry"},
    Case{catalog, R"({"entries": [{}, null]})", "error: invalid type: null, expected struct CatalogEntry"},
    Case{catalog, R"({"entries": []})", R"({"specVersion":"","entries":[]})"},
    Case{catalog, R"({"host": null, "signature": null, "additionalSignatures": null, "extensions": null})",
                  R"({"specVersion":"","entries":[]})"},
    Case{catalog, R"({"host": true})", "error: invalid type: boolean `true`, expected struct HostInfo"},
    Case{catalog, R"({"host": []})", "error: invalid type: sequence, expected struct HostInfo"},
    Case{catalog, R"({"signature": "s"})", "error: invalid type: string \"s\", expected struct Signature"},
    Case{catalog, R"({"additionalSignatures": 0})", R"({"specVersion":"","entries":[],"additionalSignatures":0})"},
    Case{catalog, R"({"extensions": []})", "error: invalid type: sequence, expected a map"},
    Case{catalog, R"({"extensions": {}})", R"({"specVersion":"","entries":[],"extensions":{}})"},
    Case{catalog, R"({"SpecVersion": "1.0", "Entries": [1]})", R"({"specVersion":"","entries":[],"Entries":[1],"SpecVersion":"1.0"})"},
    Case{catalog, R"({"z": 18446744073709551615, "y": -1, "x": 1.5, "w": -0, "v": {"b": [1, {}], "a": null}})",
                  R"({"specVersion":"","entries":[],"v":{"a":null,"b":[1,{}]},"w":-0.0,"x":1.5,"y":-1,"z":18446744073709551615})"},
    // The first refused member in name order decides: entries before specVersion.
    Case{catalog, R"({"specVersion": 1, "entries": 2})", "error: invalid type: integer `2`, expected a sequence"},
    Case{catalog, R"({"specVersion": 1, "host": 2, "extensions": 3})", "error: invalid type: integer `3`, expected a map"},
    // An error deep inside passes up unchanged, without a path.
    Case{catalog, R"({"entries": [{}, {"tags": []}, {"tags": ["a", 7]}]})", "error: invalid type: integer `7`, expected a string"},
    Case{catalog, R"({"entries": [{"trustManifests": [{"subject": {"identifier": 5}}]}]})",
                  "error: invalid type: integer `5`, expected a string"}));

// Entry rows. identifier and type default to "" and are written even when empty. null is refused
// for identifier but reads as absence for the optional members. tags and trustManifests refuse
// null as not a sequence, while data takes any value, false included. In name order digest
// precedes identifier, type and url, so the digest error wins; likewise tags beats trustManifests
// and version. The last row shows named members written in the record's own order whatever the
// input order, with the extra Type after them.
INSTANTIATE_TEST_SUITE_P(Entries, ValueTable, testing::Values(
    Case{entry, "{}", R"({"identifier":"","type":""})"},
    Case{entry, "null", "error: invalid type: null, expected struct CatalogEntry"},
    Case{entry, R"({"tags": [null]})", "error: invalid type: null, expected a string"},
    Case{entry, R"({"tags": null})", "error: invalid type: null, expected a sequence"},
    Case{entry, R"({"tags": ["a", true]})", "error: invalid type: boolean `true`, expected a string"},
    Case{entry, R"({"trustManifests": null})", "error: invalid type: null, expected a sequence"},
    Case{entry, R"({"data": null, "publisher": null, "displayName": null, "url": null, "version": null,
                    "description": null, "digest": null, "updatedAt": null, "extensions": null})",
                R"({"identifier":"","type":""})"},
    Case{entry, R"({"data": false})", R"({"identifier":"","type":"","data":false})"},
    Case{entry, R"({"data": {"specVersion": 5}})", R"({"identifier":"","type":"","data":{"specVersion":5}})"},
    Case{entry, R"({"publisher": true})", "error: invalid type: boolean `true`, expected struct Publisher"},
    Case{entry, R"({"extensions": 0})", "error: invalid type: integer `0`, expected a map"},
    Case{entry, R"({"identifier": null})", "error: invalid type: null, expected a string"},
    Case{entry, R"({"updatedAt": 1})", "error: invalid type: integer `1`, expected a string"},
    // Members in name order: data, description, digest, displayName, ...
    Case{entry, R"({"url": 1, "type": 2, "identifier": 3, "digest": 4})", "error: invalid type: integer `4`, expected a string"},
    Case{entry, R"({"version": 1, "trustManifests": 2, "tags": 3})", "error: invalid type: integer `3`, expected a sequence"},
    Case{entry, R"({"identifier": "i", "type": "t", "url": "u", "version": "v", "description": "d", "tags": ["a", "b"],
                    "publisher": {"identifier": "p", "displayName": "P"}, "digest": "sha256:00", "updatedAt": "now",
                    "displayName": "n", "extensions": {"k": [1]}, "Type": 1})",
                R"({"identifier":"i","displayName":"n","type":"t","url":"u","version":"v","description":"d","tags":["a","b"],"publisher":{"identifier":"p","displayName":"P"},"digest":"sha256:00","updatedAt":"now","extensions":{"k":[1]},"Type":1})"}));

// Name order picks the error here too: jws before signer, documentationUrl before logoUrl,
// identifier before identityType, registryUri before relation, and size before type. An empty
// verificationMethods list is not written back. size takes only non-negative integers. -1 is
// refused as an invalid value. 5.0, 5e0, -0 and 18446744073709551616 are refused as the wrong
// type; the last no longer fits and is read as a float.
INSTANTIATE_TEST_SUITE_P(Records, ValueTable, testing::Values(
    Case{signature, "{}", R"({"signer":"","profile":"","issuedAt":"","jws":""})"},
    Case{signature, R"({"expiresAt": null})", R"({"signer":"","profile":"","issuedAt":"","jws":""})"},
    Case{signature, R"({"signer": null})", "error: invalid type: null, expected a string"},
    Case{signature, R"({"signer": true, "jws": 1})", "error: invalid type: integer `1`, expected a string"},
    Case{signature, R"({"Signer": "s", "jws": ""})", R"({"signer":"","profile":"","issuedAt":"","jws":"","Signer":"s"})"},
    Case{signature, R"({"expiresAt": 5})", "error: invalid type: integer `5`, expected a string"},
    Case{host, "{}", R"({"displayName":""})"},
    Case{host, R"({"jws": "x", "documentationUrl": null})", R"({"displayName":"","jws":"x"})"},
    Case{host, R"({"logoUrl": {}})", "error: invalid type: map, expected a string"},
    Case{host, R"({"logoUrl": 1, "documentationUrl": 2})", "error: invalid type: integer `2`, expected a string"},
    Case{publisher, R"({"x": [1, -2, 0.5], "y": 18446744073709551615})",
                    R"({"identifier":"","displayName":"","x":[1,-2,0.5],"y":18446744073709551615})"},
    Case{publisher, R"({"identityType": [], "identifier": 1})", "error: invalid type: integer `1`, expected a string"},
    Case{subject, "{}", R"({"identifier":"","type":"","digest":""})"},
    Case{subject, R"({"version": null, "jws": 1})", R"({"identifier":"","type":"","digest":"","jws":1})"},
    Case{subject, R"({"identifier": null})", "error: invalid type: null, expected a string"},
    Case{schema, "{}", R"({"identifier":"","version":""})"},
    Case{schema, R"({"verificationMethods": null})", "error: invalid type: null, expected a sequence"},
    Case{schema, R"({"verificationMethods": []})", R"({"identifier":"","version":""})"},
    Case{schema, R"({"verificationMethods": ["a", 2]})", "error: invalid type: integer `2`, expected a string"},
    Case{schema, R"({"verificationMethods": ["a", null]})", "error: invalid type: null, expected a string"},
    Case{schema, R"({"governanceUri": null, "verificationMethods": ["a"]})",
                 R"({"identifier":"","version":"","verificationMethods":["a"]})"},
    Case{attestation, R"({"size": 0})", R"({"type":"","uri":"","size":0})"},
    Case{attestation, R"({"size": 18446744073709551615})", R"({"type":"","uri":"","size":18446744073709551615})"},
    Case{attestation, R"({"size": null})", R"({"type":"","uri":""})"},
    Case{attestation, R"({"size": -1})", "error: invalid value: integer `-1`, expected u64"},
    Case{attestation, R"({"size": 1.5})", "error: invalid type: floating point `1.5`, expected u64"},
    Case{attestation, R"({"size": 5.0})", "error: invalid type: floating point `5.0`, expected u64"},
    Case{attestation, R"({"size": 5e0})", "error: invalid type: floating point `5.0`, expected u64"},
    Case{attestation, R"({"size": -0})", "error: invalid type: floating point `-0.0`, expected u64"},
    Case{attestation, R"({"size": 18446744073709551616})", "error: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
    Case{attestation, R"({"size": "5"})", "error: invalid type: string \"5\", expected u64"},
    Case{attestation, R"({"size": {}})", "error: invalid type: map, expected u64"},
    Case{attestation, R"({"type": 1, "size": -1})", "error: invalid value: integer `-1`, expected u64"},
    Case{attestation, R"({"Type": "t"})", R"({"type":"","uri":"","Type":"t"})"},
    Case{provenance, "{}", R"({"relation":"","sourceId":""})"},
    Case{provenance, R"({"relation": 1, "registryUri": 2})", "error: invalid type: integer `2`, expected a string"},
    Case{provenance, R"({"signatureRef": null, "statementUri": "s"})", R"({"relation":"","sourceId":"","statementUri":"s"})"}));

// Trust manifests inside entries. Non-object elements are refused with the struct's name, and
// empty attestations and provenance lists are not written. additionalSignatures accepts any value,
// written with nested keys in name order. Within a manifest, attestations beats contributor and
// signature beats subject. Across elements the earliest faulty one wins, so the 5 in third place
// is never reported.
INSTANTIATE_TEST_SUITE_P(TrustManifests, ValueTable, testing::Values(
    Case{entry, R"({"trustManifests": [{}]})", R"({"identifier":"","type":"","trustManifests":[{"contributor":""}]})"},
    Case{entry, R"({"trustManifests": [[]]})", "error: invalid type: sequence, expected struct TrustManifest"},
    Case{entry, R"({"trustManifests": [null]})", "error: invalid type: null, expected struct TrustManifest"},
    Case{entry, R"({"trustManifests": ["m\n"]})", "error: invalid type: string \"m\\n\", expected struct TrustManifest"},
    Case{entry, R"({"trustManifests": [{"contributor": null}]})", "error: invalid type: null, expected a string"},
    Case{entry, R"({"trustManifests": [{"attestations": null}]})", "error: invalid type: null, expected a sequence"},
    Case{entry, R"({"trustManifests": [{"attestations": [{}, 1]}]})", "error: invalid type: integer `1`, expected struct Attestation"},
    Case{entry, R"({"trustManifests": [{"provenance": [true]}]})", "error: invalid type: boolean `true`, expected struct ProvenanceLink"},
    Case{entry, R"({"trustManifests": [{"attestations": [], "provenance": []}]})",
                R"({"identifier":"","type":"","trustManifests":[{"contributor":""}]})"},
    Case{entry, R"({"trustManifests": [{"subject": null, "signature": null, "trustSchema": null, "extensions": null, "additionalSignatures": null}]})",
                R"({"identifier":"","type":"","trustManifests":[{"contributor":""}]})"},
    Case{entry, R"({"trustManifests": [{"subject": []}]})", "error: invalid type: sequence, expected struct Subject"},
    Case{entry, R"({"trustManifests": [{"trustSchema": 1}]})", "error: invalid type: integer `1`, expected struct TrustSchema"},
    Case{entry, R"({"trustManifests": [{"extensions": []}]})", "error: invalid type: sequence, expected a map"},
    Case{entry, R"({"trustManifests": [{"additionalSignatures": 0, "extensions": {}}]})",
                R"({"identifier":"","type":"","trustManifests":[{"contributor":"","additionalSignatures":0,"extensions":{}}]})"},
    Case{entry, R"({"trustManifests": [{"additionalSignatures": [{"b": 1, "a": [{}]}]}]})",
                R"({"identifier":"","type":"","trustManifests":[{"contributor":"","additionalSignatures":[{"a":[{}],"b":1}]}]})"},
    Case{entry, R"({"trustManifests": [{"contributor": 1, "attestations": 2}]})", "error: invalid type: integer `2`, expected a sequence"},
    Case{entry, R"({"trustManifests": [{"subject": 1, "signature": 2}]})", "error: invalid type: integer `2`, expected struct Signature"},
    Case{entry, R"({"trustManifests": [{"Contributor": "c"}]})",
                R"({"identifier":"","type":"","trustManifests":[{"contributor":"","Contributor":"c"}]})"},
    // The first faulty element decides.
    Case{entry, R"({"trustManifests": [{}, {"contributor": 1}, 5]})", "error: invalid type: integer `1`, expected a string"}));
// clang-format on

// Which refused member decides: the first by name in a value tree, the
// first in the document in text.
TEST(ValueReader, NameOrderDecidesInValuesDocumentOrderInText) {
  // Each row holds a document and the errors expected from a value tree and from text. In a value
  // tree the member first by name wins and has no position. In text the first faulty member met
  // wins, placed at its value: column 17 is the 1 after "specVersion": .
  struct Order {
    std::string doc;
    std::string value_error;
    std::string text_error;
  };
  for (const Order& c : {
           // In the third row, type rather than the extra Type is the first refused name, while
           // the text meets url first, at column 22. In the fourth row the text error sits at
           // column 67, the ] that closes the trustManifests list.
           Order{R"({"specVersion": 1, "entries": 2})", "invalid type: integer `2`, expected a sequence",
                 "invalid type: integer `1`, expected a string at line 1 column 17"},
           Order{R"({"signature": {"signer": true, "jws": 1}})", "invalid type: integer `1`, expected a string",
                 "invalid type: boolean `true`, expected a string at line 1 column 29"},
           Order{R"({"entries": [{"url": 4, "Type": 2, "type": 1}]})", "invalid type: integer `1`, expected a string",
                 "invalid type: integer `4`, expected a string at line 1 column 22"},
           // A trust manifest is read whole first, so name order decides in text too.
           Order{R"({"entries": [{"trustManifests": [{"subject": 1, "attestations": 2}]}]})",
                 "invalid type: integer `2`, expected a sequence",
                 "invalid type: integer `2`, expected a sequence at line 1 column 67"},
           Order{R"({"entries": [{"tags": [1], "publisher": 2}]})",
                 "invalid type: integer `2`, expected struct Publisher",
                 "invalid type: integer `1`, expected a string at line 1 column 24"},
       }) {
    // The same document is read once as a value tree with read_catalog and once as text with
    // load_catalog_from_slice. Both must fail, each with its own message.
    auto from_value = read_catalog(parsed(c.doc));
    ASSERT_FALSE(from_value.has_value()) << c.doc;
    EXPECT_EQ(from_value.error().text(), c.value_error) << c.doc;
    auto from_text = load_catalog_from_slice(c.doc);
    ASSERT_FALSE(from_text.has_value()) << c.doc;
    EXPECT_EQ(from_text.error().text(), c.text_error) << c.doc;
  }
}

TEST(ValueReader, TrustManifestKeepsTheElementAsItsSource) {
  // Holds extra members in each number form at the top (Z as 1.0, y as 1, n as -5), and extra
  // members inside subject, signature and an attestation.
  const std::string element =
      R"({"contributor":"c","Z":1.0,"y":1,"n":-5,"subject":{"identifier":"s","x":null},"signature":{"signer":"a","kid":[2.5]},)"
      R"("trustSchema":{"identifier":"t","verificationMethods":["m"]},"extensions":{"e":{}},"attestations":[{"size":3,"q":0.1}]})";
  auto entry = read_record_from_value<CatalogEntry>(parsed(R"({"trustManifests": [)" + element + "]}"));
  ASSERT_TRUE(entry.has_value()) << entry.error().text();
  const TrustManifest& m = entry->trust_manifests.at(0);
  ASSERT_TRUE(m.source_json.has_value());
  // The kept source equals the element exactly. Z stays a double both there and among the extra
  // members, and y and n keep their unsigned and signed forms.
  EXPECT_EQ(*m.source_json, parsed(element));
  EXPECT_TRUE(m.source_json->as_object().find("Z")->is_double());
  EXPECT_TRUE(m.unknown_members.find("Z")->is_double());
  EXPECT_TRUE(m.unknown_members.find("y")->is_unsigned());
  EXPECT_TRUE(m.unknown_members.find("n")->is_signed());
  // While the manifest is unchanged, the accessor returns the address of the stored source itself.
  EXPECT_EQ(get_source_json_if_unchanged(m), &*m.source_json);

  // Read as a whole it keeps the same source; read as a record it keeps none.
  auto whole = deserialize_trust_manifest(parsed(element));
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, m);
  EXPECT_EQ(whole->source_json, m.source_json);
  auto record = read_record_from_value<TrustManifest>(parsed(element));
  ASSERT_TRUE(record.has_value());
  // Equality of manifests leaves source_json out: this record has none, yet it compares equal to
  // m.
  EXPECT_EQ(*record, m);
  EXPECT_FALSE(record->source_json.has_value());

  auto empty = deserialize_trust_manifest(parsed("{}"));
  ASSERT_TRUE(empty.has_value());
  // A source is kept even for an empty object.
  EXPECT_EQ(empty->source_json, parsed("{}"));
  // The refusal of a non-object names the struct and, like other value-tree errors, has no
  // position.
  EXPECT_EQ(deserialize_trust_manifest(parsed("[]")).error().text(),
            "invalid type: sequence, expected struct TrustManifest");
}

TEST(ValueReader, TakingTheValueOverMovesItsValues) {
  // 100 characters is past the short-string buffer of common standard libraries. Each text
  // therefore owns a heap buffer whose address a move keeps and a copy would not.
  const std::string long_text(100, 'v');
  JsonObject entry;
  entry.insert_or_assign("data", JsonValue(JsonArray{JsonValue(long_text), JsonValue(1)}));
  entry.insert_or_assign("x-other", JsonValue(JsonArray{JsonValue(long_text)}));
  entry.insert_or_assign("tags", JsonValue(JsonArray{JsonValue(long_text)}));
  JsonObject doc;
  doc.insert_or_assign("specVersion", JsonValue(long_text));
  doc.insert_or_assign("entries", JsonValue(JsonArray{JsonValue(std::move(entry))}));
  JsonValue value(std::move(doc));
  // Addresses are taken before the read, so the checks below can compare them with those inside
  // the record.
  const JsonObject& in = value.as_object().find("entries")->as_array()[0].as_object();
  const JsonValue* data = in.find("data")->as_array().data();
  const JsonValue* other = in.find("x-other")->as_array().data();
  const char* version = value.as_object().find("specVersion")->as_string().data();
  const char* tag = in.find("tags")->as_array()[0].as_string().data();

  auto catalog = read_catalog(std::move(value));
  ASSERT_TRUE(catalog.has_value());
  const CatalogEntry& read = catalog->entries.at(0);
  // Values and texts move into the record whole.
  EXPECT_EQ(read.data->as_array().data(), data);
  EXPECT_EQ(read.unknown_members.find("x-other")->as_array().data(), other);
  EXPECT_EQ(catalog->spec_version.data(), version);
  ASSERT_EQ(read.tags.size(), 1u);
  EXPECT_EQ(read.tags[0].data(), tag);
}

TEST(ValueReader, LongListsAreReadWholeWithBoundedReserve) {
  JsonArray tags;
  // 100000 tags are read from one array and kept in order, the last being "99999".
  for (int i = 0; i < 100000; ++i) tags.push_back(JsonValue(std::to_string(i)));
  JsonObject entry;
  entry.insert_or_assign("tags", JsonValue(std::move(tags)));
  auto read = read_record_from_value<CatalogEntry>(JsonValue(std::move(entry)));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->tags.size(), 100000u);
  EXPECT_EQ(read->tags.back(), "99999");

  // Room for the whole array while it fits in 1 MiB, never more than that.
  EXPECT_EQ(list_reserve_count<std::string>(0), 0u);
  // list_reserve_count(n) is n while n elements fit in 1 MiB, and 1 MiB's worth otherwise. With a
  // 32-byte std::string, 100000 gives 32768, and 0 reserves nothing.
  EXPECT_EQ(list_reserve_count<std::string>(100), 100u);
  EXPECT_EQ(list_reserve_count<std::string>(100000), (std::size_t{1} << 20) / sizeof(std::string));
  // A larger element type gets a smaller cap, here CatalogEntry against std::string.
  EXPECT_LT(list_reserve_count<CatalogEntry>(100000), list_reserve_count<std::string>(100000));

  auto ten = read_catalog(parsed(R"({"entries": [{},{},{},{},{},{},{},{},{},{}]})"));
  ASSERT_TRUE(ten.has_value());
  // Ten entries reserve exactly ten, so capacity matches the count and the list was not grown past
  // it.
  EXPECT_EQ(ten->entries.capacity(), 10u);
}

}  // namespace
}  // namespace velmora::model
