// The JSON forms of the OCI records: members, skip rules, the array form,
// integer ranges, dropped members, and the exact texts of refusals.

#include "velmora/oci/record_json.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "../../velmora-model/tests/support/list_reading.hpp"
#include "set_fixture.hpp"
#include "velmora/model/record_writer.hpp"

namespace velmora::oci {
namespace {

template <class T>
std::string outcome(const std::expected<T, model::JsonError>& r) {
  // Turns a result into "read" or the error text with its position, so each expectation compares a
  // single string.
  return r ? std::string("read") : r.error().text();
}

// A minimal descriptor, 39 characters long, reused as the config of test manifests.
constexpr std::string_view kDescriptor = R"({"mediaType":"m","digest":"d","size":1})";

// Builds a manifest from its required members. The extra members go before the closing brace, so
// they must begin with a comma. manifest_with("") is 84 characters long, and the column numbers in
// Refusals are counted from that length.
std::string manifest_with(std::string_view members) {
  return std::string(R"({"schemaVersion":2,"mediaType":"m","config":)") + std::string(kDescriptor) +
         std::string(members) + "}";
}

TEST(RecordJson, ManifestCompactFormRoundTrips) {
  const std::string text =
      R"({"schemaVersion":2,"mediaType":"application/vnd.oci.image.manifest.v1+json","artifactType":"text/plain",)"
      R"("config":{"mediaType":"c","digest":"sha256:00","size":3},"layers":[{"mediaType":"l","digest":"d","size":18446744073709551615,"annotations":{"b":"2","a":"1","b":"3"}}],)"
      R"("subject":{"size":0,"digest":"s","mediaType":"x","urls":["u"],"platform":{"os":"linux"},"data":"AA=="},"annotations":{"velmora.identifier":"x"}})";
  // The input has member orders shuffled, a repeated annotation key, the largest u64 size, and
  // subject members that the descriptor record does not keep.
  auto manifest = load_image_manifest_from_slice(text);
  ASSERT_TRUE(manifest) << manifest.error().text();
  const std::string compact = encode_image_manifest(*manifest);
  // Encoding uses a fixed member order and sorts annotations, keeping the later "b". It keeps the
  // u64 maximum exactly and drops the subject's urls, platform and data.
  EXPECT_EQ(
      compact,
      R"({"schemaVersion":2,"mediaType":"application/vnd.oci.image.manifest.v1+json","artifactType":"text/plain",)"
      R"("config":{"mediaType":"c","digest":"sha256:00","size":3},"layers":[{"mediaType":"l","digest":"d","size":18446744073709551615,"annotations":{"a":"1","b":"3"}}],)"
      R"("subject":{"mediaType":"x","digest":"s","size":0},"annotations":{"velmora.identifier":"x"}})");
  // A second read and encode must give the same record and the same bytes.
  auto again = load_image_manifest_from_slice(compact);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *manifest);
  EXPECT_EQ(encode_image_manifest(*again), compact);
}

TEST(RecordJson, EmptyAndNullMembersAreNotWrittenBack) {
  auto manifest = load_image_manifest_from_slice(
      manifest_with(R"(,"artifactType":null,"subject":null,"layers":[],"annotations":{})"));
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_FALSE(manifest->artifact_type);
  EXPECT_FALSE(manifest->subject);
  EXPECT_EQ(encode_image_manifest(*manifest),
            R"({"schemaVersion":2,"mediaType":"m","config":{"mediaType":"m","digest":"d","size":1}})");

  // The set has an index only. schemaVersion 7 is accepted and written back unchanged.
  auto set = load_artifact_set_from_slice(R"({"index":{"schemaVersion":7,"mediaType":"i","manifests":[]}})");
  ASSERT_TRUE(set) << set.error().text();
  EXPECT_TRUE(set->manifests.empty() && set->referrers.empty() && set->blobs.empty());
  std::string written;
  platform::StringSink sink(written);
  ASSERT_TRUE(write_oci_artifact_set(*set, sink));
  // The writer leaves out empty maps and indents by two spaces.
  EXPECT_EQ(written,
            "{\n  \"index\": {\n    \"schemaVersion\": 7,\n    \"mediaType\": \"i\",\n    \"manifests\": []\n  }\n}");
}

TEST(RecordJson, IndentedFormsOfTheLayoutFiles) {
  // artifact_type is nullopt and the index annotations are empty, so neither is written in either
  // form.
  OciImageIndex index{.schema_version = 2,
                      .media_type = "application/vnd.oci.image.index.v1+json",
                      .artifact_type = std::nullopt,
                      .manifests = {OciDescriptor{.media_type = "m",
                                                  .digest = "d",
                                                  .size = 5,
                                                  .artifact_type = {},
                                                  .annotations = {{"org.opencontainers.image.ref.name", "latest"}}}},
                      .annotations = {}};
  EXPECT_EQ(
      write_layout_index_json(index),
      "{\n  \"schemaVersion\": 2,\n  \"mediaType\": \"application/vnd.oci.image.index.v1+json\",\n"
      "  \"manifests\": [\n    {\n      \"mediaType\": \"m\",\n      \"digest\": \"d\",\n      \"size\": 5,\n"
      "      \"annotations\": {\n        \"org.opencontainers.image.ref.name\": \"latest\"\n      }\n    }\n  ]\n}");
  EXPECT_EQ(
      encode_image_index(index),
      R"({"schemaVersion":2,"mediaType":"application/vnd.oci.image.index.v1+json","manifests":[{"mediaType":"m","digest":"d","size":5,"annotations":{"org.opencontainers.image.ref.name":"latest"}}]})");
  // The oci-layout metadata is written indented with a single member.
  EXPECT_EQ(write_layout_metadata_json(OciLayoutMetadata{"1.0.0"}), "{\n  \"imageLayoutVersion\": \"1.0.0\"\n}");
}

TEST(RecordJson, ArtifactSetBlobsAreOneNumberPerLine) {
  OciArtifactSet set;
  set.index = OciImageIndex{.schema_version = 2,
                            .media_type = "i",
                            .artifact_type = {},
                            .manifests = {},
                            .annotations = {{"k", "q\"\\\x01\n/é"}}};
  // Blobs are inserted out of key order. The writer lists keys sorted and each byte as a number on
  // its own line.
  set.blobs["sha256:b"] = Blob{0, 9, 10, 99, 100, 255};
  set.blobs["sha256:a"] = Blob{};
  std::string written;
  platform::StringSink sink(written);
  ASSERT_TRUE(write_oci_artifact_set(set, sink));
  EXPECT_EQ(written,
            "{\n  \"index\": {\n    \"schemaVersion\": 2,\n    \"mediaType\": \"i\",\n    \"manifests\": [],\n"
            "    \"annotations\": {\n      \"k\": \"q\\\"\\\\\\u0001\\n/é\"\n    }\n  },\n"
            "  \"blobs\": {\n    \"sha256:a\": [],\n    \"sha256:b\": [\n      0,\n      9,\n      10,\n      99,\n"
            "      100,\n      255\n    ]\n  }\n}");
  // Reading the written text back must give an equal set.
  auto back = load_artifact_set_from_slice(written);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, set);
}

// A set with enough members in each map to be written in many pieces.
OciArtifactSet large_set(std::size_t count = 2000, std::size_t longest_blob = 300) {
  OciArtifactSet set;
  set.index =
      OciImageIndex{.schema_version = 2, .media_type = "i", .artifact_type = "a", .manifests = {}, .annotations = {}};
  for (std::size_t i = 0; i < count; ++i) {
    // 7919 shares no factor with 100003, so i * 7919 % 100003 gives distinct digests for these
    // counts, in an order unlike insertion order.
    const std::string digest = "sha256:" + std::to_string(i * 7919 % 100003);
    Blob blob;
    // Blob length is i % longest_blob, and the uint8_t cast wraps the byte values.
    for (std::size_t k = 0; k < i % longest_blob; ++k) blob.push_back(static_cast<std::uint8_t>(i * 31 + k * 7));
    set.blobs[digest] = std::move(blob);
    OciDescriptor descriptor{
        .media_type = "m", .digest = digest, .size = i, .artifact_type = {}, .annotations = {{"k", std::to_string(i)}}};
    // A name that looks like a digest, inside: where a run could be guessed to begin.
    if (i % 3 == 1) descriptor.annotations.emplace(digest, "v");
    if (i % 2 == 0) set.index.manifests.push_back(descriptor);
    if (i % 3 == 0) {
      set.manifests[digest] = OciImageManifest{.schema_version = 2,
                                               .media_type = "m",
                                               .artifact_type = {},
                                               .config = descriptor,
                                               .layers = {descriptor},
                                               .subject = {},
                                               .annotations = {}};
    }
    // Every fifth digest gets a referrer list holding a copy of the manifest with the smallest key
    // so far, or an empty manifest when there is none.
    if (i % 5 == 0)
      set.referrers[digest] = {set.manifests.empty() ? OciImageManifest{} : set.manifests.begin()->second};
  }
  return set;
}

TEST(RecordJson, LargeArtifactSetIsWrittenAsTheRecordWriterWritesIt) {
  const OciArtifactSet set = large_set();
  std::string written;
  platform::StringSink sink(written);
  ASSERT_TRUE(write_oci_artifact_set(set, sink));
  // The writer sends many pieces to the sink, and together they must equal record_to_json's single
  // string.
  EXPECT_EQ(written, model::record_to_json(set, model::JsonLayout::Indented));
}

TEST(RecordJson, ArtifactSetWriteStopsAtTheFirstFailedWrite) {
  // Takes some writes, then fails every one.
  class FailingSink final : public platform::OutputSink {
   public:
    explicit FailingSink(std::string& out) : out_(out) {}
    std::expected<void, platform::IoError> write_all(std::string_view bytes) override {
      // Checked before appending, so out holds only writes that were taken whole. A smaller later
      // write could still fit under the limit.
      if (out_.size() + bytes.size() > 300000) return std::unexpected(platform::IoError::from_errno(EIO));
      out_.append(bytes);
      return {};
    }

   private:
    std::string& out_;
  };
  const OciArtifactSet set = large_set();
  const std::string whole = model::record_to_json(set, model::JsonLayout::Indented);
  std::string written;
  FailingSink sink(written);
  auto result = write_oci_artifact_set(set, sink);
  ASSERT_FALSE(result);
  // The writer must return the sink's own error unchanged.
  EXPECT_EQ(result.error().code, EIO);
  // What was written must be a prefix of the full text. Any write after the failed one, even one
  // small enough to fit, would break this.
  EXPECT_EQ(written, whole.substr(0, written.size()));
}

TEST(RecordJson, ArrayForm) {
  // A record may be given as a JSON array of its members in order.
  auto metadata = load_layout_metadata_from_slice(R"(["1.0.0"])");
  ASSERT_TRUE(metadata) << metadata.error().text();
  EXPECT_EQ(metadata->image_layout_version, "1.0.0");

  // The manifest array's slots are schemaVersion, mediaType, artifactType (null), config and
  // layers. The descriptor array adds artifactType and annotations after size.
  auto manifest = load_image_manifest_from_slice(R"([2,"m",null,["c","d",3],[["l","e",4,"t",{"a":"b"}]]])");
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(encode_image_manifest(*manifest),
            R"({"schemaVersion":2,"mediaType":"m","config":{"mediaType":"c","digest":"d","size":3},)"
            R"("layers":[{"mediaType":"l","digest":"e","size":4,"artifactType":"t","annotations":{"a":"b"}}]})");

  // Set array slots are index, manifests, referrers and blobs. An index array's artifactType is
  // read from its third slot.
  auto set = load_artifact_set_from_slice(R"([[2,"i","t",[]],{},{"r":[]},{"b":[1]}])");
  ASSERT_TRUE(set) << set.error().text();
  EXPECT_EQ(set->index.artifact_type, "t");
  EXPECT_EQ(set->blobs.at("b"), Blob{1});
  EXPECT_TRUE(set->referrers.at("r").empty());
}

// The reader of a document held in memory reads long lists and maps in runs
// on several threads. The same bytes can be read member by member, as a
// stream is, and in runs of a few hundred bytes, so that small sets are read
// in many runs.
std::expected<OciArtifactSet, model::JsonError> read_set_member_by_member(std::string_view text) {
  // Reads the same text member by member, as a stream is read, for comparison with the
  // whole-document reader.
  return model::test::parse_record_with<OciArtifactSet>(text, model::test::ListReading::MemberByMember);
}

std::expected<OciArtifactSet, model::JsonError> read_set_in_small_runs(std::string_view text) {
  return model::test::parse_record_with<OciArtifactSet>(text, model::test::ListReading::InSmallRuns);
}

// The small set's text with `blobs` in place of its blob map.
std::string set_with_blobs(const std::string& blobs) {
  // Read once and kept for every call.
  static const std::string text = testing::read_test_file("small_catalog.artifact-set.json");
  // Cuts the golden text at its blob map and appends the given map and closing brace, so this
  // relies on blobs being the file's last member.
  return text.substr(0, text.find("\"blobs\": {")) + "\"blobs\": " + blobs + "\n}";
}

void expect_read_as_member_by_member(const std::string& text, const std::string& name) {
  const auto whole = load_artifact_set_from_slice(text);
  const auto streamed = read_set_member_by_member(text);
  // The readers must agree on success or failure and on the exact error text, including its
  // position.
  ASSERT_EQ(outcome(whole), outcome(streamed)) << name;
  const auto in_runs = read_set_in_small_runs(text);
  ASSERT_EQ(outcome(in_runs), outcome(streamed)) << name;
  // When the whole read succeeded, the ASSERTs above guarantee the other two succeeded as well, so
  // dereferencing them is sound.
  if (whole) {
    EXPECT_TRUE(whole->blobs == streamed->blobs) << name;
    EXPECT_TRUE(in_runs->blobs == streamed->blobs) << name;
    EXPECT_TRUE(*in_runs == *streamed) << name;
  }
}

TEST(RecordJson, LargeSetsReadInRunsAsMemberByMember) {
  // 300 entries with blobs of up to 11 bytes, so the maps are read in many small runs.
  const OciArtifactSet set = large_set(300, 12);
  const std::string text = model::record_to_json(set, model::JsonLayout::Indented);
  expect_read_as_member_by_member(text, "indented");
  expect_read_as_member_by_member(model::record_to_json(set, model::JsonLayout::Compact), "compact");
  // A byte replaced in every part of the text.
  for (std::size_t at = 17; at < text.size(); at += text.size() / 31) {
    for (const char c : {'x', '"', '}'}) {
      std::string broken = text;
      broken[at] = c;
      expect_read_as_member_by_member(broken, "at " + std::to_string(at) + " " + c);
    }
  }
}

TEST(RecordJson, BlobMapsReadAsMemberByMemberInEveryForm) {
  // A quoted digest of 64 repeated digits. Two of them let order and repetition be tested.
  const std::string d1 = "\"sha256:" + std::string(64, '1') + "\"";
  const std::string d2 = "\"sha256:" + std::string(64, '2') + "\"";
  const std::vector<std::string> maps = {
      "{}",
      "{ }",
      "{" + d1 + ":[]}",
      "{" + d1 + ":[ ]," + d2 + ":[0]}",
      "{\n  " + d1 + ": [\n    1,\n    22,\n    255\n  ],\n  " + d2 + ": [\n    0\n  ]\n}",
      "{" + d1 + " : [ 1 , 2 ]\t,\r\n" + d2 + ":[3]}",
      "{" + d2 + ":[1]," + d1 + ":[2]}",  // out of order
      "{" + d1 + ":[1]," + d1 + ":[2]}",  // a repeated name keeps its later value
      R"({"\u0073ha256:x":[1]})",
      "{\"caf\xc3\xa9\":[1]}",  // escapes, non-ASCII names
      "{" + d1 + ":[1e0]}",
      "{" + d1 + ":[-0]}",
      "{" + d1 + ":[1.0]}",
      "{" + d1 + ":[0001]}",
      // refused
      "{" + d1 + ":[1,]}",
      "{" + d1 + ":[,1]}",
      "{" + d1 + ":[256]}",
      "{" + d1 + ":[1000]}",
      "{" + d1 + ":[01]}",
      "{" + d1 + ":[1 2]}",
      "{" + d1 + ":[-1]}",
      "{" + d1 + ":[\"a\"]}",
      "{" + d1 + ":[[1]]}",
      "{" + d1 + ":[\"]\"]}",
      "{" + d1 + ":[1]",
      "{" + d1 + ":[1",
      "{" + d1 + ":5}",
      "{" + d1 + ":null}",
      "{" + d1 + ":[1],}",
      "{" + d1 + ":[1]," + d2 + "}",
      "{" + d1 + "[1]}",
      "{" + d1 + ":[1]}}",
      "[]",
      "null",
      "{\"a\x01\":[1]}",
      "{" + d1 + ":[1]] }",
  };
  // The test does not fix which maps are read and which are refused. All three readers must simply
  // agree on each one.
  for (const std::string& map : maps) expect_read_as_member_by_member(set_with_blobs(map), map);
}

TEST(RecordJson, LargeBlobMapsReadAsMemberByMember) {
  // Some megabytes of lists, with faults in them below.
  std::string map = "{";
  // 2000 lists with keys sha256:100000 to sha256:101999, each holding 600 numbers from (i * 7 + k)
  // % 256.
  for (int k = 0; k < 2000; ++k) {
    if (k > 0) map += ",";
    map += "\"sha256:" + std::to_string(100000 + k) + "\":[";
    for (int i = 0; i < 600; ++i) map += (i ? "," : "") + std::to_string((i * 7 + k) % 256);
    map += "]";
  }
  map += "}";
  const std::string sound = set_with_blobs(map);
  expect_read_as_member_by_member(sound, "sound");
  const auto read = load_artifact_set_from_slice(sound);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->blobs.size(), 2000u);
  EXPECT_EQ(read->blobs.at("sha256:101999").size(), 600u);
  // A name given again far from its first place keeps its later value.
  {
    std::string repeated = map;
    // Renames k = 1500's key to k = 3's, 15 characters for 15, so that name appears twice.
    repeated.replace(repeated.find("\"sha256:101500\""), 15, "\"sha256:100003\"");
    expect_read_as_member_by_member(set_with_blobs(repeated), "repeated");
    const auto again = load_artifact_set_from_slice(set_with_blobs(repeated));
    ASSERT_TRUE(again);
    // The later list wins, leaving 1999 entries. Its first byte is 1500 % 256 = 220.
    EXPECT_EQ(again->blobs.size(), 1999u);
    EXPECT_EQ(again->blobs.at("sha256:100003").front(), (1500 % 256));
  }
  // Faults late, early and in two lists at once: the first in the text is
  // reported, at its place.
  const std::size_t late = map.rfind(",255,");
  const std::size_t early = map.find(",3,");
  for (const auto& [at, with] :
       std::vector<std::pair<std::size_t, std::string>>{{late, ",256,"}, {early, ",x,"}, {early, ",3 "}}) {
    std::string broken = map;
    broken.replace(at, with.size(), with);
    expect_read_as_member_by_member(set_with_blobs(broken), with);
    // Adds a second fault late in the text, so the earlier one must still be reported.
    broken.replace(late, 5, ",300,");
    expect_read_as_member_by_member(set_with_blobs(broken), with + " and late");
  }
}

TEST(RecordJson, Refusals) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  const std::string m = manifest_with("");
  const std::vector<Case> manifest_cases = {
      {"not an object", "5", "invalid type: integer `5`, expected struct OciImageManifest at line 1 column 1"},
      {"null", "null", "invalid type: null, expected struct OciImageManifest at line 1 column 4"},
      {"a string", R"("m")", "invalid type: string \"m\", expected struct OciImageManifest at line 1 column 3"},
      {"empty input", "", "EOF while parsing a value at line 1 column 0"},
      {"trailing text", m + " x", "trailing characters at line 1 column 86"},
      {"a second document", m + "{}", "trailing characters at line 1 column 85"},
      {"missing config", R"({"schemaVersion":2,"mediaType":"m"})", "missing field `config` at line 1 column 35"},
      {"missing everything but config", std::string(R"({"config":)") + std::string(kDescriptor) + "}",
       "missing field `schemaVersion` at line 1 column 50"},
      {"repeated artifactType after null", manifest_with(R"(,"artifactType":null,"artifactType":"t")"),
       "duplicate field `artifactType` at line 1 column 118"},
      {"null annotations", manifest_with(R"(,"annotations":null)"),
       "invalid type: null, expected a map at line 1 column 102"},
      {"null layers", manifest_with(R"(,"layers":null)"),
       "invalid type: null, expected a sequence at line 1 column 97"},
      {"null config", R"({"schemaVersion":2,"mediaType":"m","config":null})",
       "invalid type: null, expected struct OciDescriptor at line 1 column 48"},
      {"null media type", R"({"schemaVersion":2,"mediaType":null})",
       "invalid type: null, expected a string at line 1 column 35"},
      {"annotation value not a text", manifest_with(R"(,"annotations":{"a":1})"),
       "invalid type: integer `1`, expected a string at line 1 column 104"},
      {"schema version above u32", R"({"schemaVersion":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {"negative schema version", R"({"schemaVersion":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {"schema version with a fraction", R"({"schemaVersion":2.0})",
       "invalid type: floating point `2.0`, expected u32 at line 1 column 20"},
      {"schema version as text", R"({"schemaVersion":"2"})",
       "invalid type: string \"2\", expected u32 at line 1 column 20"},
      {"array form too short", R"([2,"m"])",
       "invalid length 3, expected struct OciImageManifest with 7 elements at line 1 column 7"},
      {"array form too long", R"([2,"m",null,["c","d",3],[],null,{},1])", "trailing characters at line 1 column 36"},
      {"array form trailing comma", R"([2,"m",null,["c","d",3],[],null,{},])", "trailing comma at line 1 column 36"},
      {"array form comma after an element", R"([2,])", "trailing comma at line 1 column 4"},
      {"malformed dropped member", manifest_with(R"(,"x":[1,})"), "expected value at line 1 column 92"},
      {"unterminated dropped member", manifest_with(R"(,"x":[[[)"), "expected value at line 1 column 92"},
  };
  // Each case compares its full text, including the position.
  for (const Case& c : manifest_cases) {
    EXPECT_EQ(outcome(load_image_manifest_from_slice(c.text)), c.error) << c.name;
  }

  const std::vector<Case> descriptor_cases = {
      {"negative size", R"({"mediaType":"m","digest":"d","size":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 39"},
      {"fractional size", R"({"mediaType":"m","digest":"d","size":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 40"},
      {"size with an exponent", R"({"mediaType":"m","digest":"d","size":1e3})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 40"},
      {"size as text", R"({"mediaType":"m","digest":"d","size":"1"})",
       "invalid type: string \"1\", expected u64 at line 1 column 40"},
      {"size beyond u64", R"({"mediaType":"m","digest":"d","size":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 57"},
  };
  for (const Case& c : descriptor_cases) {
    // The descriptor is put in the config slot, so positions shift by the prefix.
    const std::string text = R"({"schemaVersion":2,"mediaType":"m","config":)" + c.text + "}";
    auto r = load_image_manifest_from_slice(text);
    ASSERT_FALSE(r) << c.name;
    // Only the message is compared, because the columns in these cases count from the descriptor
    // alone.
    EXPECT_EQ(r.error().message, c.error.substr(0, c.error.find(" at line"))) << c.name;
  }

  // Blob elements must be integers from 0 to 255. Null is refused wherever a map, a sequence or a
  // struct is expected.
  const std::vector<Case> set_cases = {
      {"blob element 256", R"({"index":[2,"i",null,[]],"blobs":{"b":[1,256]}})",
       "invalid value: integer `256`, expected u8 at line 1 column 44"},
      {"blob element -1", R"({"index":[2,"i",null,[]],"blobs":{"b":[-1]}})",
       "invalid value: integer `-1`, expected u8 at line 1 column 41"},
      {"blob element as text", R"({"index":[2,"i",null,[]],"blobs":{"b":["1"]}})",
       "invalid type: string \"1\", expected u8 at line 1 column 42"},
      {"blob as text", R"({"index":[2,"i",null,[]],"blobs":{"b":"AAE="}})",
       "invalid type: string \"AAE=\", expected a sequence at line 1 column 44"},
      {"null blobs", R"({"index":[2,"i",null,[]],"blobs":null})",
       "invalid type: null, expected a map at line 1 column 37"},
      {"null referrer list", R"({"index":[2,"i",null,[]],"referrers":{"d":null}})",
       "invalid type: null, expected a sequence at line 1 column 46"},
      {"null index", R"({"index":null})", "invalid type: null, expected struct OciImageIndex at line 1 column 13"},
      {"missing index", R"({"blobs":{}})", "missing field `index` at line 1 column 12"},
      {"index without manifests", R"({"index":{"schemaVersion":2,"mediaType":"i"}})",
       "missing field `manifests` at line 1 column 44"},
      {"empty array form", "[]", "invalid length 0, expected struct OciArtifactSet with 4 elements at line 1 column 2"},
  };
  for (const Case& c : set_cases) EXPECT_EQ(outcome(load_artifact_set_from_slice(c.text)), c.error) << c.name;

  // An empty array is refused with the element count the record needs.
  EXPECT_EQ(outcome(load_layout_metadata_from_slice("[]")),
            "invalid length 0, expected struct OciLayoutMetadata with 1 element at line 1 column 2");
  // Trailing spaces, newline, tab and carriage return after the object are accepted.
  EXPECT_EQ(outcome(load_layout_metadata_from_slice(R"({"imageLayoutVersion":"1.0.0"} )"
                                                    "\n\t\r")),
            "read");
  // manifests must be an array; a map is refused.
  EXPECT_EQ(outcome(load_image_index_from_slice(R"({"schemaVersion":2,"mediaType":"i","manifests":{}})")),
            "invalid type: map, expected a sequence at line 1 column 47");
}

TEST(RecordJson, DroppedMembersAreSkippedAtAnyDepthInConstantStack) {
  // One million levels of nesting, enough to overflow the stack if skipping recursed.
  const std::size_t depth = 1'000'000;
  std::string text = R"({"imageLayoutVersion":"1.0.0","x":)";
  // Even levels open an object with key "k", and odd levels open an array.
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "[" : "{\"k\":";
  // Closes the levels in reverse, matching each opener.
  for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "]" : "}";
  // A second unknown member holding every kind of JSON value, skipped the same way.
  text += R"(,"y":{"a":[1,"s",true,false,null,-0.5e1,{}]}})";
  auto metadata = load_layout_metadata_from_slice(text);
  ASSERT_TRUE(metadata) << metadata.error().text();
  EXPECT_EQ(metadata->image_layout_version, "1.0.0");

  // Unclosed at the bottom: refused, still without recursion.
  std::string open = R"({"imageLayoutVersion":"1.0.0","x":)" + std::string(depth, '[');
  // The 34-character prefix plus one million brackets puts end of input at column 1000034.
  EXPECT_EQ(outcome(load_layout_metadata_from_slice(open)), "EOF while parsing a list at line 1 column 1000034");
}

}  // namespace
}  // namespace velmora::oci
