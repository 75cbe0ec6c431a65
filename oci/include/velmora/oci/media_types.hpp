#pragma once
// The media types and annotation keys of a packed catalog.

#include <cstdint>
#include <string_view>

namespace velmora::oci {

inline constexpr std::string_view kCatalogMediaType = "application/velmora+json";
inline constexpr std::string_view kImageIndexMediaType = "application/vnd.oci.image.index.v1+json";
inline constexpr std::string_view kImageManifestMediaType = "application/vnd.oci.image.manifest.v1+json";
inline constexpr std::string_view kEntryConfigMediaType = "application/vnd.velmora.entry.config.v1+json";
inline constexpr std::string_view kTrustManifestConfigMediaType =
    "application/vnd.velmora.trust-manifest.config.v1+json";
inline constexpr std::string_view kTrustManifestMediaType = "application/vnd.velmora.trust-manifest.v1+json";

/// Every manifest and index built here has this schema version.
inline constexpr std::uint32_t kSchemaVersion = 2;

// Annotations of an entry manifest and its descriptor.
inline constexpr std::string_view kIdentifierAnnotation = "velmora.identifier";
inline constexpr std::string_view kDisplayNameAnnotation = "velmora.displayName";
inline constexpr std::string_view kVersionAnnotation = "velmora.version";
// The annotation of a trust-manifest manifest.
inline constexpr std::string_view kContributorAnnotation = "velmora.contributor";
// Annotations of the root index: the catalog's own members.
inline constexpr std::string_view kSpecVersionAnnotation = "velmora.specVersion";
inline constexpr std::string_view kHostAnnotation = "velmora.host";
inline constexpr std::string_view kExtensionsAnnotation = "velmora.extensions";
inline constexpr std::string_view kSignatureAnnotation = "velmora.signature";
inline constexpr std::string_view kAdditionalSignaturesAnnotation = "velmora.additionalSignatures";
inline constexpr std::string_view kExtraFieldsAnnotation = "velmora.extraFields";

}  // namespace velmora::oci
