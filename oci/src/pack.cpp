#include "velmora/oci/pack.hpp"

#include "digest_order.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "velmora/model/compact_writer.hpp"
#include "velmora/oci/entry_config.hpp"
#include "velmora/oci/media_types.hpp"
#include "velmora/oci/record_json.hpp"
#include "velmora/platform/helper_threads.hpp"
#include "velmora/signing/digest.hpp"
#include "velmora/signing/signing_input.hpp"

namespace velmora::oci {

namespace {

using model::CompactJsonWriter;

// Values gathered under digests while packing, turned into an ordered map
// at the end: sorting once and filling the map in key order costs far less
// than inserting each value into the map as it comes.
template <class V>
class DigestKeyed {
 public:
  void put(std::string digest, V value) { items_.emplace_back(std::move(digest), std::move(value)); }

  /// The map of the values put in the `part` of each of `runs`, taken in
  /// the order of the runs: of values put under one digest, the first one
  /// put is kept and `merge(kept, later)` is called with each later one in turn.
  template <class Runs, class Merge>
  static std::map<std::string, V, std::less<>> take(Runs& runs, DigestKeyed std::ranges::range_value_t<Runs>::*part,
                                                    Merge merge) {
    // In digest order (digest_order.hpp); equal digests keep the order they
    // were put in.
    struct Place {
      std::uint64_t leading;
      std::uint32_t run;
      std::uint32_t index;
    };
    std::size_t count = 0;
    for (auto& run : runs) count += (run.*part).items_.size();
    std::vector<Place> order;
    order.reserve(count);
    std::uint32_t r = 0;
    for (auto& run : runs) {
      const auto& items = (run.*part).items_;
      for (std::size_t i = 0; i < items.size(); ++i) {
        order.push_back({digest_leading_digits(items[i].first), r, static_cast<std::uint32_t>(i)});
      }
      ++r;
    }
    auto item = [&](const Place& p) -> std::pair<std::string, V>& { return (runs[p.run].*part).items_[p.index]; };
    std::sort(order.begin(), order.end(), [&](const Place& a, const Place& b) {
      if (a.leading != b.leading) return a.leading < b.leading;
      const int c = item(a).first.compare(item(b).first);
      if (c != 0) return c < 0;
      return a.run != b.run ? a.run < b.run : a.index < b.index;
    });
    std::map<std::string, V, std::less<>> map;
    auto last = map.end();  // equal digests stand together in this order
    for (const Place& place : order) {
      auto& [digest, value] = item(place);
      if (last != map.end() && last->first == digest) {
        merge(last->second, std::move(value));
      } else {
        last = map.emplace_hint(map.end(), std::move(digest), std::move(value));
      }
    }
    for (auto& run : runs) (run.*part).items_ = {};
    return map;
  }

  /// The same, keeping the last value put under each digest.
  template <class Runs>
  static std::map<std::string, V, std::less<>> take(Runs& runs, DigestKeyed std::ranges::range_value_t<Runs>::*part) {
    return take(runs, part, [](V& kept, V&& later) { kept = std::move(later); });
  }

 private:
  std::vector<std::pair<std::string, V>> items_;
};

// Describes `bytes` and keeps a copy of them among the blobs under their digest.
OciDescriptor keep_blob(DigestKeyed<Blob>& blobs, std::string_view bytes, std::string_view media_type) {
  OciDescriptor descriptor = describe_bytes(bytes, media_type);
  blobs.put(descriptor.digest, Blob(bytes.begin(), bytes.end()));
  return descriptor;
}

std::string compact_object(const model::JsonObject& object) {
  std::string out;
  CompactJsonWriter w(out);
  w.json().begin_object();
  model::write_unknown_members(w, object);
  w.json().end_object();
  return out;
}

// The compact text of `value` in `scratch`, which is reused from one blob
// to the next so that its room is not grown again for each.
std::string_view compact_value(std::string& scratch, const model::JsonValue& value) {
  scratch.clear();
  CompactJsonWriter w(scratch);
  w.json().value(value);
  return scratch;
}

std::string compact_value(const model::JsonValue& value) {
  std::string out;
  compact_value(out, value);
  return out;
}

// The compact text of a record written by `write` in `scratch`.
template <class R, class Write>
std::string_view compact_record(std::string& scratch, const R& record, Write write) {
  scratch.clear();
  CompactJsonWriter w(scratch);
  write(w, record);
  return scratch;
}

template <class R, class Write>
std::string compact_record(const R& record, Write write) {
  std::string out;
  compact_record(out, record, write);
  return out;
}

// Any record through the one record writer, in the compact layout.
template <class R>
void write_any_record(CompactJsonWriter& w, const R& record) {
  model::write_record(w.json(), record);
}

Annotations entry_annotations(const model::CatalogEntry& entry) {
  Annotations annotations;
  annotations.emplace(kIdentifierAnnotation, entry.identifier.view());
  if (entry.display_name) annotations.emplace(kDisplayNameAnnotation, std::string_view(*entry.display_name));
  if (entry.version) annotations.emplace(kVersionAnnotation, std::string_view(*entry.version));
  return annotations;
}

Annotations root_annotations(const model::Velmora& catalog) {
  Annotations annotations;
  annotations.emplace(kSpecVersionAnnotation, catalog.spec_version.view());
  if (catalog.host) annotations.emplace(kHostAnnotation, compact_record(*catalog.host, model::write_host_info));
  if (catalog.extensions) annotations.emplace(kExtensionsAnnotation, compact_object(*catalog.extensions));
  if (catalog.signature) {
    annotations.emplace(kSignatureAnnotation, compact_record(*catalog.signature, model::write_signature));
  }
  if (catalog.additional_signatures && !catalog.additional_signatures->is_null()) {
    annotations.emplace(kAdditionalSignaturesAnnotation, compact_value(*catalog.additional_signatures));
  }
  if (!catalog.unknown_members.empty()) {
    annotations.emplace(kExtraFieldsAnnotation, compact_object(catalog.unknown_members));
  }
  return annotations;
}

// The referrer manifest of one trust manifest of the entry described by `subject`.
std::expected<OciImageManifest, OciError> trust_manifest_referrer(DigestKeyed<Blob>& blobs, std::string& scratch,
                                                                  const model::TrustManifest& manifest,
                                                                  const OciDescriptor& subject) {
  OciDescriptor config =
      keep_blob(blobs, compact_record(scratch, manifest, model::write_trust_manifest), kTrustManifestConfigMediaType);
  auto signing_input = signing::signing_input_of_manifest(manifest);
  if (!signing_input) return std::unexpected(OciError::canonicalization(std::move(signing_input.error())));
  OciDescriptor layer = keep_blob(blobs, *signing_input, kTrustManifestMediaType);
  OciImageManifest referrer{
      .schema_version = kSchemaVersion,
      .media_type = std::string(kImageManifestMediaType),
      .artifact_type = std::string(kTrustManifestMediaType),
      .config = std::move(config),
      .layers = {std::move(layer)},
      .subject = subject,
      .annotations = {},
  };
  referrer.annotations.emplace(kContributorAnnotation, manifest.contributor.view());
  return referrer;
}

// What packing a run of entries gives, in entry order.
struct PackedRun {
  DigestKeyed<Blob> blobs;
  DigestKeyed<OciImageManifest> manifests;
  DigestKeyed<std::vector<OciImageManifest>> referrers;
  std::optional<OciError> error;  // of the first entry that could not be packed
};

// Entries per run: enough that a run costs far more than handing it out.
constexpr std::size_t kEntriesPerRun = 1024;

// Packs `entries` one after the other into `run`, their descriptors into
// `index`, up to the first that fails.
void pack_entries(std::span<const model::CatalogEntry> entries, std::span<OciDescriptor> index, PackedRun& run) {
  std::string scratch;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const model::CatalogEntry& entry = entries[e];
    OciDescriptor config = keep_blob(run.blobs, compact_record(scratch, entry_config_from_entry(entry), write_any_record<EntryConfig>),
                                     kEntryConfigMediaType);
    const bool has_data = entry.data && !entry.data->is_null();
    if (has_data == entry.url.has_value()) {
      run.error = OciError::of(OciErrorKind::InvalidEntryContent, std::string(entry.identifier.view()));
      return;
    }
    const std::string type(entry.type.view());
    OciImageManifest manifest{
        .schema_version = kSchemaVersion,
        .media_type = std::string(kImageManifestMediaType),
        .artifact_type = type,
        .config = std::move(config),
        .layers = {},
        .subject = std::nullopt,
        .annotations = entry_annotations(entry),
    };
    if (has_data) manifest.layers.push_back(keep_blob(run.blobs, compact_value(scratch, *entry.data), type));
    OciDescriptor descriptor =
        describe_bytes(compact_record(scratch, manifest, write_any_record<OciImageManifest>), kImageManifestMediaType,
                       type, manifest.annotations);
    if (!entry.trust_manifests.empty()) {
      std::vector<OciImageManifest> referrers;
      referrers.reserve(entry.trust_manifests.size());
      for (const model::TrustManifest& trust : entry.trust_manifests) {
        auto referrer = trust_manifest_referrer(run.blobs, scratch, trust, descriptor);
        if (!referrer) {
          run.error = std::move(referrer.error());
          return;
        }
        referrers.push_back(std::move(*referrer));
      }
      run.referrers.put(descriptor.digest, std::move(referrers));
    }
    run.manifests.put(descriptor.digest, std::move(manifest));
    index[e] = std::move(descriptor);
  }
}

}  // namespace

std::string sha256_digest(std::string_view bytes) { return "sha256:" + signing::sha256_hex(bytes); }

OciDescriptor describe_bytes(std::string_view bytes, std::string_view media_type,
                             std::optional<std::string> artifact_type, Annotations annotations) {
  return OciDescriptor{
      .media_type = std::string(media_type),
      .digest = sha256_digest(bytes),
      .size = bytes.size(),
      .artifact_type = std::move(artifact_type),
      .annotations = std::move(annotations),
  };
}

OciDescriptor add_blob(BlobMap& blobs, std::string_view bytes, std::string_view media_type,
                       std::optional<std::string> artifact_type, Annotations annotations) {
  OciDescriptor descriptor = describe_bytes(bytes, media_type, std::move(artifact_type), std::move(annotations));
  blobs.insert_or_assign(descriptor.digest, Blob(bytes.begin(), bytes.end()));
  return descriptor;
}

std::expected<OciArtifactSet, OciError> pack_catalog(const model::Velmora& catalog) {
  const std::span<const model::CatalogEntry> entries(catalog.entries);
  OciArtifactSet set;
  set.index.manifests.resize(entries.size());
  // Entries are packed in runs, on several threads when there are many; the
  // runs are then joined in entry order, so that the set is the same as
  // packing one entry after the other gives.
  std::vector<PackedRun> runs((entries.size() + kEntriesPerRun - 1) / kEntriesPerRun);
  platform::for_each_run(runs.size(), [&](std::size_t r) {
    const std::size_t first = r * kEntriesPerRun;
    const std::size_t count = std::min(kEntriesPerRun, entries.size() - first);
    PackedRun& run = runs[r];
    pack_entries(entries.subspan(first, count), std::span(set.index.manifests).subspan(first, count), run);
    return !run.error;
  });
  for (PackedRun& run : runs) {
    if (run.error) return std::unexpected(std::move(*run.error));
  }

  auto take_manifests = [&] {
    set.manifests = DigestKeyed<OciImageManifest>::take(runs, &PackedRun::manifests);
    set.referrers = DigestKeyed<std::vector<OciImageManifest>>::take(
        runs, &PackedRun::referrers, [](std::vector<OciImageManifest>& kept, std::vector<OciImageManifest>&& later) {
          std::ranges::move(later, std::back_inserter(kept));
        });
  };
  auto take_blobs = [&] { set.blobs = DigestKeyed<Blob>::take(runs, &PackedRun::blobs); };
  if (runs.size() > 1) {
    // The maps of many entries are built side by side.
    platform::beside(take_manifests, take_blobs);
  } else {
    take_manifests();
    take_blobs();
  }
  set.index.schema_version = kSchemaVersion;
  set.index.media_type = std::string(kImageIndexMediaType);
  set.index.artifact_type = std::string(kCatalogMediaType);
  set.index.annotations = root_annotations(catalog);
  return set;
}

}  // namespace velmora::oci
