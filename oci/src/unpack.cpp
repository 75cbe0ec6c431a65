#include "velmora/oci/unpack.hpp"

#include "velmora/model/json_reader.hpp"
#include "velmora/model/read_back.hpp"
#include "velmora/oci/entry_config.hpp"
#include "velmora/oci/media_types.hpp"

namespace velmora::oci {

namespace {

std::string_view as_text(const Blob& blob) {
  return std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size());
}

const Blob* find_blob(const OciArtifactSet& set, std::string_view digest) {
  auto it = set.blobs.find(digest);
  return it == set.blobs.end() ? nullptr : &it->second;
}

const std::string* find_annotation(const Annotations& annotations, std::string_view key) {
  auto it = annotations.find(key);
  return it == annotations.end() ? nullptr : &it->second;
}

template <class T>
std::expected<T, OciError> json_or_error(std::expected<T, model::JsonError> read) {
  if (!read) return std::unexpected(OciError::json(std::move(read.error())));
  return std::move(*read);
}

// Reads the annotation `key` with `load` when it is present.
template <class Load>
auto read_annotation(const Annotations& annotations, std::string_view key, Load load)
    -> std::expected<std::optional<typename decltype(load(std::string_view()))::value_type>, OciError> {
  const std::string* text = find_annotation(annotations, key);
  if (!text) return std::nullopt;
  auto read = load(*text);
  if (!read) return std::unexpected(OciError::json(std::move(read.error())));
  return std::move(*read);
}

std::expected<model::CatalogEntry, OciError> unpack_entry(const OciDescriptor& listed, const OciArtifactSet& set) {
  auto found = set.manifests.find(listed.digest);
  if (found == set.manifests.end()) return std::unexpected(OciError::of(OciErrorKind::MissingManifest, listed.digest));
  const OciImageManifest& manifest = found->second;
  const Blob* config_blob = find_blob(set, manifest.config.digest);
  if (!config_blob) return std::unexpected(OciError::of(OciErrorKind::MissingBlob, manifest.config.digest));
  auto config = json_or_error(load_entry_config_from_slice(as_text(*config_blob)));
  if (!config) return std::unexpected(std::move(config.error()));

  model::CatalogEntry entry;
  if (config->url) {
    entry.url = std::move(config->url);
  } else if (manifest.layers.empty()) {
    return std::unexpected(OciError::of(OciErrorKind::MissingEntryContent, config->identifier.str()));
  } else {
    const std::string& layer_digest = manifest.layers.front().digest;
    const Blob* layer = find_blob(set, layer_digest);
    if (!layer) return std::unexpected(OciError::of(OciErrorKind::MissingBlob, layer_digest));
    auto data = json_or_error(model::parse_json(as_text(*layer)));
    if (!data) return std::unexpected(std::move(data.error()));
    entry.data = std::move(*data);
  }

  auto referrers = set.referrers.find(listed.digest);
  auto trust = collect_trust_manifests(referrers == set.referrers.end() ? nullptr : &referrers->second, set);
  if (!trust) return std::unexpected(std::move(trust.error()));

  if (listed.artifact_type) {
    entry.type = *listed.artifact_type;
  } else if (manifest.artifact_type) {
    entry.type = *manifest.artifact_type;
  }
  entry.identifier = std::move(config->identifier);
  entry.display_name = std::move(config->display_name);
  entry.version = std::move(config->version);
  entry.description = std::move(config->description);
  entry.tags = std::move(config->tags);
  entry.publisher = std::move(config->publisher);
  entry.digest = std::move(config->digest);
  entry.trust_manifests = std::move(*trust);
  entry.updated_at = std::move(config->updated_at);
  entry.extensions = std::move(config->extensions);
  entry.unknown_members = std::move(config->unknown_members);
  return entry;
}

}  // namespace

std::expected<std::optional<model::JsonObject>, OciError> read_extra_fields_annotation(const Annotations& annotations) {
  return read_annotation(annotations, kExtraFieldsAnnotation, model::load_json_object_from_slice);
}

std::expected<std::vector<model::TrustManifest>, OciError> collect_trust_manifests(
    const std::vector<OciImageManifest>* referrers, const OciArtifactSet& set) {
  std::vector<model::TrustManifest> manifests;
  if (!referrers) return manifests;
  for (const OciImageManifest& referrer : *referrers) {
    if (referrer.artifact_type != kTrustManifestMediaType) continue;
    const Blob* config = find_blob(set, referrer.config.digest);
    if (!config) return std::unexpected(OciError::of(OciErrorKind::MissingBlob, referrer.config.digest));
    auto manifest = json_or_error(model::load_trust_manifest_from_slice(as_text(*config)));
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    manifests.push_back(std::move(*manifest));
  }
  return manifests;
}

std::expected<model::Velmora, OciError> unpack_artifact_set(const OciArtifactSet& set) {
  const OciImageIndex& index = set.index;
  if (index.artifact_type != kCatalogMediaType) {
    return std::unexpected(OciError::of(OciErrorKind::UnsupportedIndexArtifactType));
  }
  const std::string* spec_version = find_annotation(index.annotations, kSpecVersionAnnotation);
  if (!spec_version) return std::unexpected(OciError::of(OciErrorKind::MissingSpecVersion));

  model::Velmora catalog;
  catalog.spec_version = *spec_version;
  auto host = read_annotation(index.annotations, kHostAnnotation, model::load_host_info_from_str);
  if (!host) return std::unexpected(std::move(host.error()));
  catalog.host = std::move(*host);
  auto extensions = read_annotation(index.annotations, kExtensionsAnnotation, model::load_json_object_from_slice);
  if (!extensions) return std::unexpected(std::move(extensions.error()));
  catalog.extensions = std::move(*extensions);
  auto signature = read_annotation(index.annotations, kSignatureAnnotation, model::load_signature_from_str);
  if (!signature) return std::unexpected(std::move(signature.error()));
  catalog.signature = std::move(*signature);
  auto additional = read_annotation(index.annotations, kAdditionalSignaturesAnnotation,
                                    [](std::string_view text) { return model::parse_json(text); });
  if (!additional) return std::unexpected(std::move(additional.error()));
  catalog.additional_signatures = std::move(*additional);
  auto extra = read_extra_fields_annotation(index.annotations);
  if (!extra) return std::unexpected(std::move(extra.error()));
  if (*extra) catalog.unknown_members = std::move(**extra);

  catalog.entries.reserve(index.manifests.size());
  for (const OciDescriptor& listed : index.manifests) {
    auto entry = unpack_entry(listed, set);
    if (!entry) return std::unexpected(std::move(entry.error()));
    catalog.entries.push_back(std::move(*entry));
  }
  return catalog;
}

}  // namespace velmora::oci
