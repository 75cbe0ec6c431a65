#pragma once

// Signing the trust manifests of a packed catalog with `cosign` and
// attaching the results to the artifact set as referrers of the entry
// manifests: a signature referrer (the signature and the bundle that
// `cosign` wrote) and a public-key referrer (the key that verifies it).
//
// The caller decides the key reference, where the public key comes from,
// which public services the built-in signing configuration names (or which
// configuration file replaces it), and what is printed. Every signing run
// works in a folder of its own (mode 0700), removed on every path.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/catalog.hpp"
#include "velmora/model/json_error.hpp"
#include "velmora/model/member_table.hpp"
#include "velmora/oci/oci_error.hpp"
#include "velmora/oci/records.hpp"
#include "velmora/platform/io.hpp"

namespace velmora::oci {

inline constexpr std::string_view kCosignSignatureArtifactType = "application/vnd.velmora.cosign.signature.v1";
inline constexpr std::string_view kCosignPublicKeyArtifactType = "application/vnd.velmora.cosign.public-key.v1";
inline constexpr std::string_view kCosignSignatureConfigMediaType =
    "application/vnd.velmora.cosign.signature.config.v1+json";
inline constexpr std::string_view kCosignPublicKeyConfigMediaType =
    "application/vnd.velmora.cosign.public-key.config.v1+json";
inline constexpr std::string_view kCosignSignatureMediaType = "application/vnd.dev.sigstore.cosign.signature";
inline constexpr std::string_view kCosignBundleMediaType = "application/vnd.dev.sigstore.bundle.v0.3+json";
inline constexpr std::string_view kCosignPublicKeyMediaType = "application/vnd.dev.sigstore.cosign.public-key";

/// The "messageSignature" of a bundle: its "signature" text.
struct CosignMessageSignature {
  std::string signature;
};

/// The part of a bundle written by `cosign sign-blob` that is read.
struct CosignBlobBundle {
  CosignMessageSignature message_signature;
};

/// Reads a bundle: "messageSignature" with its "signature" text required,
/// every other member skipped. Fails with the JSON reader's error.
std::expected<CosignBlobBundle, model::JsonError> load_cosign_bundle_from_slice(std::string_view bytes);

/// How trust manifests are signed.
struct CosignSigning {
  /// Handed to `cosign` unchanged after "--key".
  std::string key;
  /// A file whose bytes are the public key to attach; without it the key
  /// comes from `cosign public-key`.
  std::optional<std::string> public_key_path;
  /// The public services the built-in signing configuration names.
  bool transparency_log = false;
  bool timestamp_authority = false;
  /// A signing configuration file to hand to `cosign` in place of the
  /// built-in one.
  std::optional<std::string> signing_config_path;
};

/// The compact JSON object of one public service in a signing configuration.
std::string sigstore_service_entry(std::string_view url, std::string_view start);

/// The built-in signing configuration, compact, members in name order.
std::string builtin_signing_config(bool transparency_log, bool timestamp_authority);

/// One trust manifest to sign: the digest of its entry's manifest and a copy.
struct TrustManifestToSign {
  std::string subject_digest;
  model::TrustManifest manifest;
};

/// Every trust manifest of `entries` paired with the digest of the index
/// descriptor at its entry's position, in order.
std::vector<TrustManifestToSign> collect_trust_manifests_to_sign(const std::vector<model::CatalogEntry>& entries,
                                                                 const std::vector<OciDescriptor>& descriptors);

/// Adds to the referrers of `subject_digest` a signature referrer (config,
/// the signature text, then the bundle when given) and a public-key
/// referrer, with their blobs. Fails with `MissingSubjectDescriptor` when no
/// index descriptor has that digest, and with `CryptoLibrary` when the
/// crypto library cannot compute a digest; the set is then unchanged.
std::expected<void, OciError> attach_cosign_referrers(OciArtifactSet& set, std::string_view subject_digest,
                                                      std::string_view identity, std::string_view payload_digest,
                                                      std::string_view signature,
                                                      std::optional<std::string_view> bundle,
                                                      std::string_view public_key);

/// Signs every trust manifest of `catalog` (packed into `set`) with
/// `cosign sign-blob` and attaches the referrers; gets the public key once
/// first. Returns the number signed (0 when there is none: then nothing
/// runs). Fails at the first failure with an I/O error whose text says what
/// failed (a start failure, "cosign public-key failed: ...", "cosign
/// sign-blob failed: ...", a bundle or file error, an `OciError`'s text).
/// A public key of nothing but white space, from the file or from `cosign
/// public-key`, is such a failure, "public key file '...' is empty" or
/// "cosign public-key printed no public key", before anything is signed.
std::expected<std::size_t, platform::IoError> sign_trust_manifests(OciArtifactSet& set, const model::Velmora& catalog,
                                                                   const CosignSigning& signing);

}  // namespace velmora::oci

namespace velmora::model {

template <>
struct RecordTable<oci::CosignMessageSignature> {
  using R = oci::CosignMessageSignature;
  static constexpr std::string_view kExpecting = "struct CosignMessageSignature";
  static constexpr bool kArrayForm = true;
  static constexpr auto kMembers = std::tuple{
      required_member("signature", &R::signature),
  };
};

template <>
struct RecordTable<oci::CosignBlobBundle> {
  using R = oci::CosignBlobBundle;
  static constexpr std::string_view kExpecting = "struct CosignBlobBundle";
  static constexpr bool kArrayForm = true;
  static constexpr auto kMembers = std::tuple{
      required_member("messageSignature", &R::message_signature),
  };
};

}  // namespace velmora::model
