// libFuzzer target for the artifact set reader and unpacking. Every input is
// read as an artifact set, an image index, an image manifest, layout
// metadata and an entry config. The set is also read with runs of a few
// hundred bytes (on the calling thread) and must read the same, or fail the
// same. A set that reads is written and read back to an equal set and the
// same text, then unpacked; a catalog that unpacks is packed again and
// unpacked again, to the same catalog (but for the trust manifests that
// entries packed to one manifest share). Nothing may crash; a disagreement aborts, which libFuzzer
// reports with the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "../../velmora-model/tests/support/list_reading.hpp"
#include "velmora/model/record_writer.hpp"
#include "velmora/oci/entry_config.hpp"
#include "velmora/oci/pack.hpp"
#include "velmora/oci/record_json.hpp"
#include "velmora/oci/unpack.hpp"

namespace {

using namespace velmora;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n  %s\n", what, detail.c_str());
  std::abort();
}

std::string text_of(const oci::OciArtifactSet& set) {
  std::string out;
  platform::StringSink sink(out);
  (void)oci::write_oci_artifact_set(set, sink);
  return out;
}

template <class R, class Encode>
void round_trip(const std::expected<R, model::JsonError>& read, Encode encode,
                std::expected<R, model::JsonError> (*load)(std::string_view)) {
  if (!read) return;
  const std::string text = encode(*read);
  auto again = load(text);
  if (!again) fail("written record does not read back", again.error().text());
  if (!(*again == *read)) fail("written record reads back different", text);
  if (encode(*again) != text) fail("written record writes again differently", text);
}

std::string outcome(const std::expected<oci::OciArtifactSet, model::JsonError>& set) {
  return set ? text_of(*set) : "error: " + set.error().text();
}

// `catalog` as unpacking its packed `set` gives it back. Entries that are
// equal but for their trust manifests pack to one manifest, whose referrers
// are theirs together: each of them unpacks with the trust manifests of all
// of them, in entry order. Everything else comes back as it was.
model::Velmora as_unpacked_again(const model::Velmora& catalog, const oci::OciArtifactSet& set) {
  const std::vector<oci::OciDescriptor>& listed = set.index.manifests;
  if (listed.size() != catalog.entries.size()) fail("a packed catalog lists another number of entries", "");
  std::map<std::string_view, std::vector<model::TrustManifest>> shared;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    auto& together = shared[listed[i].digest];
    together.insert(together.end(), catalog.entries[i].trust_manifests.begin(),
                    catalog.entries[i].trust_manifests.end());
  }
  model::Velmora expected = catalog;
  for (std::size_t i = 0; i < listed.size(); ++i) expected.entries[i].trust_manifests = shared[listed[i].digest];
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  round_trip(oci::load_image_manifest_from_slice(input), oci::encode_image_manifest,
             oci::load_image_manifest_from_slice);
  round_trip(oci::load_image_index_from_slice(input), oci::write_layout_index_json, oci::load_image_index_from_slice);
  round_trip(oci::load_layout_metadata_from_slice(input), oci::write_layout_metadata_json,
             oci::load_layout_metadata_from_slice);
  if (auto config = oci::load_entry_config_from_slice(input)) {
    if (!oci::load_entry_config_from_slice(oci::encode_entry_config(*config)))
      fail("entry config does not read back", "");
  }

  auto set = oci::load_artifact_set_from_slice(input);
  // Long lists and maps in runs of a few hundred bytes, one run after another.
  const auto in_runs =
      model::test::parse_record_with<oci::OciArtifactSet>(input, model::test::ListReading::InSmallRunsHere);
  if (outcome(in_runs) != outcome(set) || (set && !(*in_runs == *set))) {
    fail("the set reads otherwise in runs", outcome(in_runs) + "\n  " + outcome(set));
  }
  if (!set) return 0;
  const std::string text = text_of(*set);
  auto again = oci::load_artifact_set_from_slice(text);
  if (!again) fail("written set does not read back", again.error().text());
  if (!(*again == *set)) fail("written set reads back different", text);
  if (text_of(*again) != text) fail("written set writes again differently", text);

  auto catalog = oci::unpack_artifact_set(*set);
  if (!catalog) return 0;
  auto repacked = oci::pack_catalog(*catalog);
  if (!repacked) return 0;
  auto unpacked = oci::unpack_artifact_set(*repacked);
  if (!unpacked) fail("a packed catalog does not unpack", unpacked.error().text());
  if (!(*unpacked == as_unpacked_again(*catalog, *repacked))) {
    fail("a packed catalog unpacks otherwise",
         model::write_catalog(*unpacked) + "\n  " + model::write_catalog(as_unpacked_again(*catalog, *repacked)));
  }
  return 0;
}
