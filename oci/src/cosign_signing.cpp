/*
 * Signs each trust manifest of a packed catalog with the external cosign program and files the
 * results as referrers of its entry manifest. `sign_trust_manifests` prepares the signing config
 * text, pairs catalog entries with root-index descriptors, gets the public key once, then calls
 * `sign_one` per trust manifest. `sign_one` writes the manifest's signing input to a temporary
 * folder, runs `cosign sign-blob`, and reads back the bundle. It then hands signature, bundle and
 * key to `attach_cosign_referrers`, which adds two referrer manifests and their blobs to the set.
 * The first failure stops the loop, and referrers attached before it stay in the set.
 */
#include "velmora/oci/cosign_signing.hpp"

#include <fmt/format.h>

#include "velmora/model/record_text.hpp"
#include "velmora/model/record_writer.hpp"
#include "velmora/oci/external_programs.hpp"
#include "velmora/oci/media_types.hpp"
#include "velmora/oci/pack.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/platform/unicode.hpp"
#include "velmora/signing/signing_input.hpp"

namespace velmora::oci {

// The config blobs of the two referrers.
struct CosignSignatureConfig {
  // The compact config blob of the signature referrer: the signer identity, the digest of the
  // signed bytes, and their media type, which `attach_cosign_referrers` always sets to the
  // trust-manifest media type.
  std::string identity;
  std::string payload_digest;
  std::string payload_media_type;
};

// The compact config blob of the public-key referrer; `attach_cosign_referrers` always writes
// "pem" as its format.
struct CosignPublicKeyConfig {
  std::string identity;
  std::string payload_digest;
  std::string format;
};

}  // namespace velmora::oci

namespace velmora::model {

// All three members are required, so reading such a config back fails when any is absent.
template <>
struct RecordTable<oci::CosignSignatureConfig> {
  using R = oci::CosignSignatureConfig;
  static constexpr std::string_view kExpecting = "struct CosignSignatureConfig";
  static constexpr auto kMembers = std::tuple{
      required_member("identity", &R::identity),
      required_member("payloadDigest", &R::payload_digest),
      required_member("payloadMediaType", &R::payload_media_type),
  };
};

// As above, with "format" in place of "payloadMediaType".
template <>
struct RecordTable<oci::CosignPublicKeyConfig> {
  using R = oci::CosignPublicKeyConfig;
  static constexpr std::string_view kExpecting = "struct CosignPublicKeyConfig";
  static constexpr auto kMembers = std::tuple{
      required_member("identity", &R::identity),
      required_member("payloadDigest", &R::payload_digest),
      required_member("format", &R::format),
  };
};

}  // namespace velmora::model

namespace velmora::oci {
namespace {

// The public Sigstore services written into the built-in signing config, each with the start of
// its validity period.
constexpr std::string_view kServiceOperator = "sigstore.dev";
constexpr std::string_view kTransparencyLogUrl = "https://rekor.sigstore.dev";
constexpr std::string_view kTransparencyLogStart = "2021-01-12T11:53:27.000Z";
constexpr std::string_view kTimestampAuthorityUrl = "https://timestamp.sigstore.dev/api/v1/timestamp";
constexpr std::string_view kTimestampAuthorityStart = "2025-07-04T00:00:00Z";
constexpr std::string_view kSigningConfigMediaType = "application/vnd.dev.sigstore.signingconfig.v0.2+json";

// Wraps a failure that is no I/O failure (canonicalization, digest, bundle JSON, referrer attach)
// as an IoError with code 0, so every step here returns one error type.
platform::IoError failure(std::string text) { return platform::IoError{0, std::move(text)}; }

// A JSON string literal, quotes and escapes included, so constant texts can be spliced into the
// hand-written JSON templates below.
std::string quoted(std::string_view text) {
  std::string out;
  model::JsonOutput output(out);
  model::JsonWriter(output, model::JsonLayout::Compact).string(text);
  return out;
}

// The four annotations every referrer carries; `material` tells the two referrers of one trust
// manifest apart ("cosign-signature" or "cosign-public-key").
Annotations referrer_annotations(std::string_view identity, std::string_view payload_digest,
                                 std::string_view material) {
  return Annotations{{"velmora.identity", std::string(identity)},
                     {"velmora.payloadDigest", std::string(payload_digest)},
                     {"velmora.payloadMediaType", std::string(kTrustManifestMediaType)},
                     {"velmora.verificationMaterial", std::string(material)}};
}

// The subject is a copy of the entry manifest's root-index descriptor; that subject is what ties
// the referrer to its entry manifest.
OciImageManifest referrer_manifest(std::string_view artifact_type, OciDescriptor config,
                                   std::vector<OciDescriptor> layers, const OciDescriptor& subject,
                                   Annotations annotations) {
  return OciImageManifest{kSchemaVersion,
                          std::string(kImageManifestMediaType),
                          std::string(artifact_type),
                          std::move(config),
                          std::move(layers),
                          subject,
                          std::move(annotations)};
}

// True for a public key that holds nothing but white space, as no key does.
bool holds_no_key(std::string_view key) { return platform::trim_white_space(key).empty(); }

// The public key: the file's bytes, or what `cosign public-key` prints.
// Fails when that is empty, naming the file or the command.
std::expected<std::string, platform::IoError> public_key_of(const CosignSigning& signing) {
  // A given key file is used as read; a read error passes through unchanged, and only a blank file
  // is refused.
  if (signing.public_key_path) {
    auto key = platform::read_file(*signing.public_key_path);
    if (key && holds_no_key(*key)) {
      return std::unexpected(
          failure(fmt::format("public key file '{}' is empty", platform::shown_url(*signing.public_key_path))));
    }
    return key;
  }
  // Without a key file, the key comes from the signing key; a nonzero exit becomes an error
  // carrying cosign's stderr or stdout.
  std::vector<std::string> args{"public-key", "--key", signing.key};
  auto run = run_cosign(args);
  if (!run) return std::unexpected(run.error());
  if (!run->status.success()) return std::unexpected(external_command_error("cosign public-key", *run));
  if (holds_no_key(run->standard_output)) return std::unexpected(failure("cosign public-key printed no public key"));
  return std::move(run->standard_output);
}

// Signs one trust manifest in a folder of its own and attaches the referrers.
std::expected<void, platform::IoError> sign_one(OciArtifactSet& set, const TrustManifestToSign& item,
                                                const CosignSigning& signing, std::string_view config_text,
                                                std::string_view public_key) {
  // The signing input is both the bytes cosign signs and the bytes the payload digest is taken of,
  // so the configs and annotations name exactly what the signature covers.
  auto input = signing::signing_input_of_manifest(item.manifest);
  if (!input) return std::unexpected(failure(input.error().text()));
  auto payload_digest = sha256_digest(*input);
  if (!payload_digest) return std::unexpected(failure(payload_digest.error().text()));

  // Each trust manifest gets a fresh folder, so payload and bundle files of earlier items can
  // never be picked up.
  auto folder = platform::TempDir::create("velmora-cosign");  // removed on every path
  if (!folder) return std::unexpected(folder.error());
  const std::filesystem::path payload = folder->path() / "trust-manifest.json";
  const std::filesystem::path bundle = folder->path() / "trust-manifest.bundle.json";
  if (auto written = platform::replace_file(payload, *input); !written) return std::unexpected(written.error());
  // A user's signing config path is passed to cosign as given; otherwise the built-in text is
  // written into the temporary folder first.
  std::string config = signing.signing_config_path.value_or("");
  if (!signing.signing_config_path) {
    const std::filesystem::path config_file = folder->path() / "signing-config.json";
    if (auto written = platform::replace_file(config_file, config_text); !written) {
      return std::unexpected(written.error());
    }
    config = config_file.string();
  }
  // `--yes` keeps cosign from prompting; the bundle is written into the temporary folder and read
  // back below.
  std::vector<std::string> args{"sign-blob",        "--yes", "--key",         signing.key, "--bundle", bundle.string(),
                                "--signing-config", config,  payload.string()};
  auto run = run_cosign(args);
  if (!run) return std::unexpected(run.error());
  if (!run->status.success()) return std::unexpected(external_command_error("cosign sign-blob", *run));
  // The bundle bytes are kept unchanged as a layer; they are parsed only to take out the message
  // signature.
  auto bundle_bytes = platform::read_file(bundle);
  if (!bundle_bytes) return std::unexpected(bundle_bytes.error());
  auto parsed = load_cosign_bundle_from_slice(*bundle_bytes);
  if (!parsed) return std::unexpected(failure(parsed.error().text()));
  (void)folder->remove();

  auto attached = attach_cosign_referrers(set, item.subject_digest, item.manifest.contributor.view(), *payload_digest,
                                          parsed->message_signature.signature, *bundle_bytes, public_key);
  if (!attached) return std::unexpected(failure(attached.error().text()));
  return {};
}

}  // namespace

std::expected<CosignBlobBundle, model::JsonError> load_cosign_bundle_from_slice(std::string_view bytes) {
  return model::parse_record<CosignBlobBundle>(bytes);
}

// One service object with major API version 1; every text value goes through `quoted`, so it is a
// valid JSON string.
std::string sigstore_service_entry(std::string_view url, std::string_view start) {
  return fmt::format(R"({{"majorApiVersion":1,"operator":{},"url":{},"validFor":{{"start":{}}}}})",
                     quoted(kServiceOperator), quoted(url), quoted(start));
}

// A disabled service leaves its URL array empty: with the log off and the timestamp authority on,
// "rekorTlogUrls" is [] and "tsaUrls" holds one entry. "caUrls" and "oidcUrls" are always empty.
std::string builtin_signing_config(bool transparency_log, bool timestamp_authority) {
  std::string tlog = transparency_log ? sigstore_service_entry(kTransparencyLogUrl, kTransparencyLogStart) : "";
  std::string tsa = timestamp_authority ? sigstore_service_entry(kTimestampAuthorityUrl, kTimestampAuthorityStart) : "";
  return fmt::format(R"({{"caUrls":[],"mediaType":{},"oidcUrls":[],"rekorTlogConfig":{{"selector":"ANY"}},)"
                     R"("rekorTlogUrls":[{}],"tsaConfig":{{"selector":"ANY"}},"tsaUrls":[{}]}})",
                     quoted(kSigningConfigMediaType), tlog, tsa);
}

// Pairs by position and stops at the shorter list: with 3 entries and 2 descriptors the third
// entry's trust manifests are not collected. Correct subjects need descriptors[i] to be the
// manifest of entries[i].
std::vector<TrustManifestToSign> collect_trust_manifests_to_sign(const std::vector<model::CatalogEntry>& entries,
                                                                 const std::vector<OciDescriptor>& descriptors) {
  std::vector<TrustManifestToSign> items;
  for (std::size_t i = 0; i < entries.size() && i < descriptors.size(); ++i) {
    for (const model::TrustManifest& manifest : entries[i].trust_manifests) {
      items.push_back(TrustManifestToSign{descriptors[i].digest, manifest});
    }
  }
  return items;
}

std::expected<void, OciError> attach_cosign_referrers(OciArtifactSet& set, std::string_view subject_digest,
                                                      std::string_view identity, std::string_view payload_digest,
                                                      std::string_view signature,
                                                      std::optional<std::string_view> bundle,
                                                      std::string_view public_key) {
  // The subject must be a descriptor of the root index; the first with the digest is taken.
  const OciDescriptor* subject = nullptr;
  for (const OciDescriptor& descriptor : set.index.manifests) {
    if (descriptor.digest == subject_digest) {
      subject = &descriptor;
      break;
    }
  }
  if (subject == nullptr) {
    return std::unexpected(OciError::of(OciErrorKind::MissingSubjectDescriptor, std::string(subject_digest)));
  }
  // The new blobs, joined to the set's once every one is described.
  BlobMap added;
  // The first add_blob error is kept while the lambda goes on returning empty descriptors; the
  // check before the merge means a failure leaves the set unchanged.
  std::optional<OciError> failed;
  const auto blob = [&](std::string_view bytes, std::string_view media_type) {
    auto descriptor = add_blob(added, bytes, media_type);
    if (!descriptor && !failed) failed = std::move(descriptor.error());
    return descriptor.value_or(OciDescriptor{});
  };
  std::string signature_config = model::record_to_json(
      CosignSignatureConfig{std::string(identity), std::string(payload_digest), std::string(kTrustManifestMediaType)},
      model::JsonLayout::Compact);
  // The signature layer comes first; the bundle layer follows only when a bundle is given.
  std::vector<OciDescriptor> signature_layers{blob(signature, kCosignSignatureMediaType)};
  if (bundle) signature_layers.push_back(blob(*bundle, kCosignBundleMediaType));
  OciImageManifest signature_referrer = referrer_manifest(
      kCosignSignatureArtifactType, blob(signature_config, kCosignSignatureConfigMediaType),
      std::move(signature_layers), *subject, referrer_annotations(identity, payload_digest, "cosign-signature"));

  std::string key_config = model::record_to_json(
      CosignPublicKeyConfig{std::string(identity), std::string(payload_digest), "pem"}, model::JsonLayout::Compact);
  // The key referrer has its own config and a single layer holding the public key.
  OciImageManifest key_referrer =
      referrer_manifest(kCosignPublicKeyArtifactType, blob(key_config, kCosignPublicKeyConfigMediaType),
                        {blob(public_key, kCosignPublicKeyMediaType)}, *subject,
                        referrer_annotations(identity, payload_digest, "cosign-public-key"));
  if (failed) return std::unexpected(std::move(*failed));

  // `merge` moves only digests the set lacks; an equal digest already holds equal bytes.
  set.blobs.merge(added);
  // Creates the subject's list when absent; each call appends a signature referrer then a key
  // referrer, so signing twice adds both again.
  auto& referrers = set.referrers[std::string(subject_digest)];
  referrers.push_back(std::move(signature_referrer));
  referrers.push_back(std::move(key_referrer));
  return {};
}

std::expected<std::size_t, platform::IoError> sign_trust_manifests(OciArtifactSet& set, const model::Velmora& catalog,
                                                                   const CosignSigning& signing) {
  // Built only when no config file is named; `sign_one` then writes this text.
  std::string config_text;
  if (!signing.signing_config_path) {
    config_text = builtin_signing_config(signing.transparency_log, signing.timestamp_authority);
  }
  std::vector<TrustManifestToSign> items = collect_trust_manifests_to_sign(catalog.entries, set.index.manifests);
  // With nothing to sign, cosign is never run and no key is needed.
  if (items.empty()) return 0;
  // Fetched once and shared by every trust manifest's key referrer.
  auto public_key = public_key_of(signing);
  if (!public_key) return std::unexpected(public_key.error());
  for (const TrustManifestToSign& item : items) {
    if (auto signed_one = sign_one(set, item, signing, config_text, *public_key); !signed_one) {
      return std::unexpected(signed_one.error());
    }
  }
  // The number of trust manifests signed, each with two referrers attached.
  return items.size();
}

}  // namespace velmora::oci
