// The JSON forms of the OCI records: members, skip rules, the array form,
// integer ranges, dropped members, and the exact texts of refusals.

#include <gtest/gtest.h>

#include <string>

#include "velmora/oci/record_json.hpp"

namespace velmora::oci {
namespace {

template <class T>
std::string error_text(const std::expected<T, model::JsonError>& r) {
  return r ? std::string("(read)") : r.error().text();
}

TEST(RecordJson, ManifestCompactFormRoundTrips) {
  const std::string text =
      R"({"schemaVersion":2,"mediaType":"application/vnd.oci.image.manifest.v1+json","artifactType":"text/plain",)"
      R"("config":{"mediaType":"c","digest":"sha256:00","size":3},"layers":[{"mediaType":"l","digest":"d","size":18446744073709551615,"annotations":{"b":"2","a":"1"}}],)"
      R"("annotations":{"velmora.identifier":"x"}})";
  auto manifest = load_image_manifest_from_slice(text);
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(encode_image_manifest(*manifest),
            R"({"schemaVersion":2,"mediaType":"application/vnd.oci.image.manifest.v1+json","artifactType":"text/plain",)"
            R"("config":{"mediaType":"c","digest":"sha256:00","size":3},"layers":[{"mediaType":"l","digest":"d","size":18446744073709551615,"annotations":{"a":"1","b":"2"}}],)"
            R"("annotations":{"velmora.identifier":"x"}})");
  auto again = load_image_manifest_from_slice(encode_image_manifest(*manifest));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *manifest);
}

TEST(RecordJson, DeeplyNestedDroppedMemberIsSkipped) {
  const std::size_t depth = 1'000'000;
  std::string text = R"({"imageLayoutVersion":"1.0.0","x":)";
  text.append(depth, '[');
  text.append(depth, ']');
  text += "}";
  auto metadata = load_layout_metadata_from_slice(text);
  ASSERT_TRUE(metadata) << metadata.error().text();
  EXPECT_EQ(metadata->image_layout_version, "1.0.0");
  EXPECT_EQ(write_layout_metadata_json(*metadata), "{\n  \"imageLayoutVersion\": \"1.0.0\"\n}");
}

}  // namespace
}  // namespace velmora::oci
