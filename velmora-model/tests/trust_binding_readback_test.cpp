// Reading back what OCI artifacts carry: host and signature annotation
// texts (members in text order, positioned errors) and trust manifest config
// blobs (parsed whole, then members in name order without position, the
// parsed value kept as the manifest's source).

#include <gtest/gtest.h>

#include "velmora/model/json_reader.hpp"
#include "velmora/model/read_back.hpp"
#include "velmora/model/record_writer.hpp"
#include "velmora/model/value_reader.hpp"

namespace velmora::model {
namespace {

// Reads host-info and signature annotation texts and trust-manifest config blobs with the
// read-back loaders, and compares each outcome with an expected string: compact JSON, or "error: "
// and the message. show turns any reader's result into that string, and host, signature and
// manifest each bind it to one loader so a single parameterized table can mix them. Annotation
// rows show errors found in text order with line and column, refused duplicate names, and a
// nesting limit. Config-blob rows show parse errors with positions, member errors without them,
// last-wins duplicates, and extra members sorted by name. A final test checks that the blob's
// parsed value is kept as the manifest's source.
template <Record R>
std::string show(const std::expected<R, JsonError>& r) {
  if (!r) return "error: " + r.error().text();
  return record_to_json(*r, JsonLayout::Compact);
}

std::string host(std::string_view text) { return show(load_host_info_from_str(text)); }
std::string signature(std::string_view text) { return show(load_signature_from_str(text)); }
std::string manifest(std::string_view bytes) { return show(load_trust_manifest_from_slice(bytes)); }

// One table row. read is one of host, signature or manifest, so the row picks the loader as well
// as the input.
struct Case {
  std::string (*read)(std::string_view);
  std::string input;
  std::string expected;
};

// Only the input is printed, so a failing row is shown by its text rather than by the raw bytes of
// the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

class ReadBackTable : public testing::TestWithParam<Case> {};

TEST_P(ReadBackTable, Reads) { EXPECT_EQ(GetParam().read(GetParam().input), GetParam().expected); }

// Builds depth opening brackets followed by depth closing ones, e.g. nested(3) is "[[[]]]". Inside
// {"x":...}, depth 126 is read but 127 fails. Column 132 is the 127th '[', since {"x": takes 5
// characters before the brackets start.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Annotations, ReadBackTable, testing::Values(
    Case{host, "{}", R"({"displayName":""})"},
    Case{signature, "{}", R"({"signer":"","profile":"","issuedAt":"","jws":""})"},
    Case{host, "{} x", "error: trailing characters at line 1 column 4"},
    Case{host, "{}\n", R"({"displayName":""})"},
    Case{host, "", "error: EOF while parsing a value at line 1 column 0"},
    Case{host, R"({"displayName":"a","displayName":"b"})", "error: duplicate field `displayName` at line 1 column 32"},
    Case{host, R"({"identifier":null,"identifier":"i"})", "error: duplicate field `identifier` at line 1 column 31"},
    Case{host, R"({"x":1,"x":[2]})", R"({"displayName":"","x":[2]})"},
    Case{host, R"({"display\u004eame":"n"})", R"({"displayName":"n"})"},
    Case{host, R"({"identifier":null})", R"({"displayName":""})"},
    Case{host, R"({"displayName":null})", "error: invalid type: null, expected a string at line 1 column 19"},
    Case{host, R"({"identifier":nul)", "error: EOF while parsing a value at line 1 column 17"},
    Case{host, R"({"identifier":nulx})", "error: expected ident at line 1 column 18"},
    // In text, the first faulty member in the document decides.
    Case{host, R"({"logoUrl":1,"documentationUrl":2})", "error: invalid type: integer `1`, expected a string at line 1 column 12"},
    Case{signature, "[]", "error: invalid type: sequence, expected struct Signature at line 1 column 0"},
    Case{signature, R"({"signer":"s","jws":"j","kid":{"k":-1}})",
                    R"({"signer":"s","profile":"","issuedAt":"","jws":"j","kid":{"k":-1}})"},
    Case{host, "{\"x\":" + nested(126) + "}", "{\"displayName\":\"\",\"x\":" + nested(126) + "}"},
    Case{host, "{\"x\":" + nested(127) + "}", "error: recursion limit exceeded at line 1 column 132"}));

INSTANTIATE_TEST_SUITE_P(ConfigBlobs, ReadBackTable, testing::Values(
    Case{manifest, "", "error: EOF while parsing a value at line 1 column 0"},
    Case{manifest, " \n  ", "error: EOF while parsing a value at line 2 column 2"},
    Case{manifest, "\xEF\xBB\xBF{}", "error: expected value at line 1 column 1"},
    Case{manifest, "{\"contributor\":\"\xFF\"}", "error: invalid unicode code point at line 1 column 17"},
    Case{manifest, "[]", "error: invalid type: sequence, expected struct TrustManifest"},
    Case{manifest, "null", "error: invalid type: null, expected struct TrustManifest"},
    Case{manifest, "{}", R"({"contributor":""})"},
    Case{manifest, "{\n\n  \"contributor\": null}", "error: invalid type: null, expected a string"},
    Case{manifest, R"({"attestations": null})", "error: invalid type: null, expected a sequence"},
    Case{manifest, R"({"subject":null,"signature":null,"trustSchema":null,"extensions":null,"additionalSignatures":null})",
                   R"({"contributor":""})"},
    Case{manifest, R"({"subject":{},"extensions":{}})",
                   R"({"contributor":"","subject":{"identifier":"","type":"","digest":""},"extensions":{}})"},
    Case{manifest, R"({"contributor":"a","contributor":"b"})", R"({"contributor":"b"})"},
    Case{manifest, R"({"subject":1,"attestations":2})", "error: invalid type: integer `2`, expected a sequence"},
    Case{manifest, R"({"Contributor":"c"})", R"({"contributor":"","Contributor":"c"})"},
    Case{manifest, R"({"additionalSignatures":"s"})", R"({"contributor":"","additionalSignatures":"s"})"},
    Case{manifest, R"({"additionalSignatures":[5]})", R"({"contributor":"","additionalSignatures":[5]})"},
    Case{manifest, R"({"z":5,"y":-5,"x":5.0,"w":[[{}]],"extensions":{"b":5.0,"a":-5}})",
                   R"({"contributor":"","extensions":{"a":-5,"b":5.0},"w":[[{}]],"x":5.0,"y":-5,"z":5})"},
    Case{manifest, "{} \t\r\n", R"({"contributor":""})"},
    Case{manifest, "{}\n x", "error: trailing characters at line 2 column 2"},
    // The member stage ends the read before what follows is looked at.
    Case{manifest, R"({"contributor":5} x)", "error: invalid type: integer `5`, expected a string"},
    Case{manifest, R"({"trustSchema":{"verificationMethods":[1]}})", "error: invalid type: integer `1`, expected a string"},
    Case{manifest, R"({"trustSchema":{"governanceUri":null}})", R"({"contributor":"","trustSchema":{"identifier":"","version":""}})"},
    Case{manifest, R"({"trustSchema":{"identifier":null}})", "error: invalid type: null, expected a string"},
    Case{manifest, R"({"attestations":[{},1]})", "error: invalid type: integer `1`, expected struct Attestation"},
    Case{manifest, R"({"attestations":[{"size":-0}]})", "error: invalid type: floating point `-0.0`, expected u64"},
    Case{manifest, "{\"a\":" + nested(126) + "}", "{\"contributor\":\"\",\"a\":" + nested(126) + "}"},
    Case{manifest, "{\"a\":" + nested(127) + "}", "error: recursion limit exceeded at line 1 column 132"}));
// clang-format on

TEST(ReadBack, ConfigBlobBecomesTheManifestSource) {
  // The blob names contributor twice, gives signature as null, uses a float 1.0, and puts an extra
  // member inside an attestation.
  const std::string blob =
      R"({"signature":null,"contributor":"a","x":1.0,"contributor":"c","attestations":[{"size":1,"q":[-1]}]})";
  auto m = load_trust_manifest_from_slice(blob);
  ASSERT_TRUE(m.has_value()) << m.error().text();
  ASSERT_TRUE(m->source_json.has_value());
  // The kept source holds one contributor, the last one, "c". It also keeps the null signature and
  // the 1.0, with keys in name order.
  EXPECT_EQ(to_json(*m->source_json, JsonLayout::Compact),
            R"({"attestations":[{"q":[-1],"size":1}],"contributor":"c","signature":null,"x":1.0})");
  // A null signature reads as absent, although the source still holds it.
  EXPECT_FALSE(m->signature.has_value());
  // While the manifest is unchanged, the accessor returns the address of the stored source itself.
  EXPECT_EQ(get_source_json_if_unchanged(*m), &*m->source_json);
  // Reading the kept source back as a record gives a manifest equal to the first one.
  auto again = read_record_from_value<TrustManifest>(*m->source_json);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *m);
}

}  // namespace
}  // namespace velmora::model
