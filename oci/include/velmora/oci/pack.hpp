#pragma once
// Packing a catalog into an artifact set: one image manifest per entry (its
// EntryConfig blob as config, its inline data as the one layer), one
// referrer manifest per trust manifest (its compact JSON as config, its
// signing input as the layer), and a root index that lists the entry
// manifests and carries the catalog's own members as annotations. Packing
// is pure: it builds the set in memory and touches no file.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/model/catalog.hpp"
#include "velmora/oci/oci_error.hpp"
#include "velmora/oci/records.hpp"

namespace velmora::oci {

/// The blobs of an artifact set: digest to bytes.
using BlobMap = std::map<std::string, Blob, std::less<>>;

/// "sha256:" and the 64 lower-case hex digits of the SHA-256 of `bytes`.
/// Fails with CryptoLibrary when the crypto library cannot compute it.
std::expected<std::string, OciError> sha256_digest(std::string_view bytes);

/// A descriptor of `bytes`: their digest and size, with the other members
/// given. Fails as `sha256_digest`.
std::expected<OciDescriptor, OciError> describe_bytes(std::string_view bytes, std::string_view media_type,
                                                      std::optional<std::string> artifact_type = std::nullopt,
                                                      Annotations annotations = {});

/// Describes `bytes` and stores a copy of them in `blobs` under their digest
/// (equal bytes share one entry); returns the descriptor. Fails as
/// `sha256_digest`, storing nothing.
std::expected<OciDescriptor, OciError> add_blob(BlobMap& blobs, std::string_view bytes, std::string_view media_type,
                                                std::optional<std::string> artifact_type = std::nullopt,
                                                Annotations annotations = {});

/// Packs `catalog`. Fails with InvalidEntryContent for an entry that holds
/// both or neither of url and data (a JSON null data counts as none), with
/// Canonicalization when the signing input of a trust manifest cannot be
/// made, and with CryptoLibrary when the crypto library cannot compute a
/// digest. Nothing is checked beyond that. The entries of a large catalog
/// are packed on a few threads at once; the set is the same either way.
std::expected<OciArtifactSet, OciError> pack_catalog(const model::Velmora& catalog);

}  // namespace velmora::oci
