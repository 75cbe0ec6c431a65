#include "velmora/oci/pack.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "digest_map.hpp"
#include "velmora/model/compact_writer.hpp"
#include "velmora/oci/entry_config.hpp"
#include "velmora/oci/media_types.hpp"
#include "velmora/oci/record_json.hpp"
#include "velmora/platform/heap.hpp"
#include "velmora/platform/helper_threads.hpp"
#include "velmora/platform/run_policy.hpp"
#include "velmora/signing/digest.hpp"
#include "velmora/signing/signing_input.hpp"

namespace velmora::oci {

namespace {

using model::CompactJsonWriter;

// Of values under one digest, the last one put is kept.
constexpr auto kKeepLater = [](auto& kept, auto&& later) { kept = std::move(later); };

// Describes `bytes` and keeps a copy of them among the blobs under their digest.
std::expected<OciDescriptor, OciError> keep_blob(DigestRun<Blob>& blobs, std::string_view bytes,
                                                 std::string_view media_type) {
  auto descriptor = describe_bytes(bytes, media_type);
  if (descriptor) blobs.put(descriptor->digest, Blob(bytes.begin(), bytes.end()));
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

// The index in the entry's member table of the member named `name`.
template <std::size_t I = 0>
consteval std::size_t entry_member_index(std::string_view name) {
  constexpr auto& members = model::RecordTable<model::CatalogEntry>::kMembers;
  if constexpr (I == std::tuple_size_v<std::remove_cvref_t<decltype(members)>>) {
    return I;
  } else {
    return std::get<I>(members).name == name ? I : entry_member_index<I + 1>(name);
  }
}

// Member I of an entry's config, from the entry's member of the same name.
template <std::size_t I>
void write_config_member(model::JsonWriter& w, const model::CatalogEntry& entry) {
  constexpr auto config = std::get<I>(model::RecordTable<EntryConfig>::kMembers);
  constexpr auto from = std::get<entry_member_index(config.name)>(model::RecordTable<model::CatalogEntry>::kMembers);
  const auto& value = entry.*(from.field);
  static_assert(std::is_same_v<std::remove_cvref_t<decltype(value)>,
                               std::remove_cvref_t<decltype(std::declval<EntryConfig>().*(config.field))>>);
  if (model::is_written(value, config.rule)) model::write_record_member(w, config.name, value);
}

// The config of `entry` as the record writer writes `entry_config_from_entry(entry)`,
// written from the entry itself rather than from a copy of its members.
void write_entry_config(CompactJsonWriter& w, const model::CatalogEntry& entry) {
  static_assert(model::KeepsUnknownMembers<EntryConfig>);
  model::JsonWriter& json = w.json();
  json.begin_object();
  [&]<std::size_t... I>(std::index_sequence<I...>) { (write_config_member<I>(json, entry), ...); }
  (std::make_index_sequence<model::kMemberCount<EntryConfig>>());
  model::write_unknown_members(w, entry.unknown_members);
  json.end_object();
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
std::expected<OciImageManifest, OciError> trust_manifest_referrer(DigestRun<Blob>& blobs, std::string& scratch,
                                                                  const model::TrustManifest& manifest,
                                                                  const OciDescriptor& subject) {
  auto config =
      keep_blob(blobs, compact_record(scratch, manifest, model::write_trust_manifest), kTrustManifestConfigMediaType);
  if (!config) return std::unexpected(std::move(config.error()));
  auto signing_input = signing::signing_input_of_manifest(manifest);
  if (!signing_input) return std::unexpected(OciError::canonicalization(std::move(signing_input.error())));
  auto layer = keep_blob(blobs, *signing_input, kTrustManifestMediaType);
  if (!layer) return std::unexpected(std::move(layer.error()));
  OciImageManifest referrer{
      .schema_version = kSchemaVersion,
      .media_type = std::string(kImageManifestMediaType),
      .artifact_type = std::string(kTrustManifestMediaType),
      .config = std::move(*config),
      .layers = {std::move(*layer)},
      .subject = subject,
      .annotations = {},
  };
  referrer.annotations.emplace(kContributorAnnotation, manifest.contributor.view());
  return referrer;
}

// What packing a run of entries gives, in entry order.
struct PackedRun {
  DigestRun<Blob> blobs;
  DigestRun<OciImageManifest> manifests;
  DigestRun<std::vector<OciImageManifest>> referrers;
  std::optional<OciError> error;  // of the first entry that could not be packed
};

using platform::kEntriesPerRun;

// Packs `entry` into `run`, its descriptor into `described`.
std::expected<void, OciError> pack_entry(const model::CatalogEntry& entry, OciDescriptor& described, PackedRun& run,
                                         std::string& scratch) {
  auto config = keep_blob(run.blobs, compact_record(scratch, entry, write_entry_config), kEntryConfigMediaType);
  if (!config) return std::unexpected(std::move(config.error()));
  const bool has_data = entry.data && !entry.data->is_null();
  if (has_data == entry.url.has_value()) {
    return std::unexpected(OciError::of(OciErrorKind::InvalidEntryContent, std::string(entry.identifier.view())));
  }
  const std::string type(entry.type.view());
  OciImageManifest manifest{
      .schema_version = kSchemaVersion,
      .media_type = std::string(kImageManifestMediaType),
      .artifact_type = type,
      .config = std::move(*config),
      .layers = {},
      .subject = std::nullopt,
      .annotations = entry_annotations(entry),
  };
  if (has_data) {
    auto layer = keep_blob(run.blobs, compact_value(scratch, *entry.data), type);
    if (!layer) return std::unexpected(std::move(layer.error()));
    manifest.layers.push_back(std::move(*layer));
  }
  auto descriptor = describe_bytes(compact_record(scratch, manifest, write_any_record<OciImageManifest>),
                                   kImageManifestMediaType, type, manifest.annotations);
  if (!descriptor) return std::unexpected(std::move(descriptor.error()));
  if (!entry.trust_manifests.empty()) {
    std::vector<OciImageManifest> referrers;
    referrers.reserve(entry.trust_manifests.size());
    for (const model::TrustManifest& trust : entry.trust_manifests) {
      auto referrer = trust_manifest_referrer(run.blobs, scratch, trust, *descriptor);
      if (!referrer) return std::unexpected(std::move(referrer.error()));
      referrers.push_back(std::move(*referrer));
    }
    run.referrers.put(descriptor->digest, std::move(referrers));
  }
  run.manifests.put(descriptor->digest, std::move(manifest));
  described = std::move(*descriptor);
  return {};
}

// Packs `entries` one after the other into `run`, their descriptors into
// `index`, up to the first that fails.
void pack_entries(std::span<const model::CatalogEntry> entries, std::span<OciDescriptor> index, PackedRun& run) {
  std::string scratch;
  // Each entry gives a manifest, its config blob and mostly a data blob.
  run.manifests.reserve(entries.size());
  run.blobs.reserve(2 * entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (auto packed = pack_entry(entries[e], index[e], run, scratch); !packed) {
      run.error = std::move(packed.error());
      return;
    }
  }
  run.blobs.sort();
  run.manifests.sort();
  run.referrers.sort();
}

}  // namespace

std::expected<std::string, OciError> sha256_digest(std::string_view bytes) {
  auto hex = signing::sha256_hex(bytes);
  if (!hex) return std::unexpected(OciError::crypto_library(std::move(hex.error())));
  return "sha256:" + std::move(*hex);
}

std::expected<OciDescriptor, OciError> describe_bytes(std::string_view bytes, std::string_view media_type,
                                                      std::optional<std::string> artifact_type,
                                                      Annotations annotations) {
  auto digest = sha256_digest(bytes);
  if (!digest) return std::unexpected(std::move(digest.error()));
  // Made in its place, not moved there: packing describes every blob.
  return std::expected<OciDescriptor, OciError>(std::in_place, std::string(media_type), std::move(*digest),
                                                bytes.size(), std::move(artifact_type), std::move(annotations));
}

std::expected<OciDescriptor, OciError> add_blob(BlobMap& blobs, std::string_view bytes, std::string_view media_type,
                                                std::optional<std::string> artifact_type, Annotations annotations) {
  auto descriptor = describe_bytes(bytes, media_type, std::move(artifact_type), std::move(annotations));
  if (descriptor) blobs.insert_or_assign(descriptor->digest, Blob(bytes.begin(), bytes.end()));
  return descriptor;
}

std::expected<OciArtifactSet, OciError> pack_catalog(const model::Velmora& catalog) {
  const std::span<const model::CatalogEntry> entries(catalog.entries);
  OciArtifactSet set;
  // The index's place is taken from the system on several threads at once.
  platform::resize_taking_pages(set.index.manifests, entries.size());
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

  // The maps are merged from the runs on helper threads.
  set.manifests = DigestRun<OciImageManifest>::merge_runs(runs, &PackedRun::manifests, kKeepLater);
  set.referrers = DigestRun<std::vector<OciImageManifest>>::merge_runs(
      runs, &PackedRun::referrers, [](std::vector<OciImageManifest>& kept, std::vector<OciImageManifest>&& later) {
        std::ranges::move(later, std::back_inserter(kept));
      });
  set.blobs = DigestRun<Blob>::merge_runs(runs, &PackedRun::blobs, kKeepLater);
  set.index.schema_version = kSchemaVersion;
  set.index.media_type = std::string(kImageIndexMediaType);
  set.index.artifact_type = std::string(kCatalogMediaType);
  set.index.annotations = root_annotations(catalog);
  return set;
}

}  // namespace velmora::oci
