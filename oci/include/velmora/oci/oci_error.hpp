#pragma once
// The one error of the OCI code: packing and unpacking artifact sets, image
// layouts and referrers. Every kind has one fixed text; callers embed it
// after a prefix of their own.

#include <cstdint>
#include <string>
#include <variant>

#include "velmora/model/json_error.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/signing/trust_error.hpp"

namespace velmora::oci {

enum class OciErrorKind : std::uint8_t {
  Io,                   // an I/O error of the platform
  Json,                 // an error of the JSON reader or writer
  InvalidEntryContent,  // the entry's identifier
  MissingManifest,      // a manifest digest
  MissingBlob,          // a blob digest
  UnsupportedIndexArtifactType,
  MissingSpecVersion,
  MissingEntryContent,  // the entry's identifier
  InvalidLayoutTag,
  NonEmptyLayoutDirectory,   // the output folder's path
  InvalidDigest,             // the digest as found
  UnsupportedLayoutVersion,  // the version found
  MissingLayoutReference,    // the reference name sought
  AmbiguousLayoutReference,
  MissingSubjectDescriptor,  // the subject digest
  Canonicalization,          // a TrustError
  BlobDigestMismatch,        // the digest the blob is stored under
  CryptoLibrary,             // a TrustError: the crypto library cannot compute a digest
  BlobSizeMismatch,          // BlobSizes: the blob's digest, its descriptor's size and the size found
};

/// A blob whose file is not of the size its descriptor gives.
struct BlobSizes {
  std::string digest;       ///< the digest the blob is stored under
  std::uint64_t described;  ///< the size its descriptor gives
  std::uint64_t found;      ///< the size of the file (or of the bytes held)

  bool operator==(const BlobSizes&) const = default;
};

class OciError {
 public:
  static OciError io(platform::IoError error);
  static OciError json(model::JsonError error);
  static OciError canonicalization(signing::TrustError error);
  /// The crypto library's failure (a TrustError of kind CryptoLibrary): no
  /// fault of what is packed or read. Its text is the error's alone.
  static OciError crypto_library(signing::TrustError error);
  /// A blob of another size than its descriptor gives (BlobSizeMismatch).
  static OciError blob_size_mismatch(BlobSizes sizes);
  /// A kind that carries a text (InvalidEntryContent, MissingManifest,
  /// MissingBlob, MissingEntryContent, NonEmptyLayoutDirectory,
  /// InvalidDigest, UnsupportedLayoutVersion, MissingLayoutReference,
  /// MissingSubjectDescriptor, BlobDigestMismatch) or nothing (UnsupportedIndexArtifactType,
  /// MissingSpecVersion, InvalidLayoutTag, AmbiguousLayoutReference; `text`
  /// is then ignored).
  static OciError of(OciErrorKind kind, std::string text = {});

  OciErrorKind kind() const { return kind_; }
  /// The carried text (for BlobSizeMismatch the digest); empty for the
  /// kinds that carry none or wrap an error.
  const std::string& detail() const;
  /// The wrapped errors: non-null only for Io, Json, Canonicalization and
  /// CryptoLibrary.
  const platform::IoError* io_cause() const { return std::get_if<platform::IoError>(&cause_); }
  const model::JsonError* json_cause() const { return std::get_if<model::JsonError>(&cause_); }
  const signing::TrustError* trust_cause() const { return std::get_if<signing::TrustError>(&cause_); }
  /// The sizes of a BlobSizeMismatch; null for every other kind.
  const BlobSizes* blob_sizes() const { return std::get_if<BlobSizes>(&cause_); }

  /// The text shown to users, e.g. "missing blob for digest 'sha256:...'".
  std::string text() const;
  /// The kind's name and what it carries, e.g. MissingBlob("sha256:..."); for diagnostics.
  std::string diagnostic() const;

 private:
  using Cause = std::variant<std::string, platform::IoError, model::JsonError, signing::TrustError, BlobSizes>;
  OciError(OciErrorKind kind, Cause cause) : kind_(kind), cause_(std::move(cause)) {}

  OciErrorKind kind_;
  Cause cause_;
};

}  // namespace velmora::oci
