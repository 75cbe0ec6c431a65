#pragma once

// An artifact set on disk as an OCI image layout: "oci-layout", "index.json"
// and one file per blob under "blobs/<algorithm>/<encoded>".
//
// Export writes a packed catalog under a tag into a new or empty folder;
// import reads one catalog's set back, choosing its root by tag. Every blob
// path is built by `layout_blob_path` after the digest grammar check, so no
// digest can name a file outside "blobs". Import reads only regular files
// and follows no symbolic link below the layout folder, reads no blob
// further than the size its descriptor gives, and checks every blob it
// reads against that size and the digest it is stored under before using it.

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/oci/oci_error.hpp"
#include "velmora/oci/records.hpp"

namespace velmora::oci {

/// The annotation that carries a root descriptor's tag in "index.json".
inline constexpr std::string_view kRefNameAnnotation = "org.opencontainers.image.ref.name";

/// The two parts of a layout digest, borrowed from its text.
struct LayoutDigest {
  std::string_view algorithm;
  std::string_view encoded;
};

/// Splits `digest` at its first ':'. Fails with `InvalidDigest` unless the
/// algorithm is lower-case letters and digits in components joined by single
/// '+', '.', '_' or '-', and the encoded part is non-empty ASCII letters,
/// digits, '=', '_' and '-'.
std::expected<LayoutDigest, OciError> parse_oci_digest(std::string_view digest);

/// "blobs/<algorithm>/<encoded>" for `digest`, relative to the layout
/// folder; fails with `InvalidDigest` as `parse_oci_digest` does.
std::expected<std::filesystem::path, OciError> layout_blob_path(std::string_view digest);

/// Writes `bytes` as the blob `digest` of the layout in the folder `dir`,
/// creating its "blobs" and algorithm folders (no symbolic link followed
/// there) and replacing a file of that name. Fails with `InvalidDigest` or
/// `Io`.
std::expected<void, OciError> write_layout_blob(const std::filesystem::path& dir, std::string_view digest,
                                                std::string_view bytes);

/// Reads the blob that `descriptor` names from the layout in `dir` and
/// checks it against the descriptor's size and digest. The file's size is
/// compared with the descriptor's before it is read, and no more than one
/// byte past that size is ever read. Fails with `InvalidDigest` (also for a
/// digest that is no sha256, sha384 or sha512 digest, which cannot be
/// checked), with `BlobSizeMismatch` when the file is of another size, with
/// `BlobDigestMismatch` when the bytes do not hash to the digest, or with
/// `Io` when the file is missing, unreadable or not a regular file, or when
/// a folder on its way is a symbolic link.
std::expected<std::string, OciError> read_layout_blob(const std::filesystem::path& dir,
                                                      const OciDescriptor& descriptor);

/// Reads and checks the blob `descriptor` names as `read_layout_blob` does
/// and parses it as an image manifest; a parse failure is `Json`.
std::expected<OciImageManifest, OciError> read_layout_manifest(const std::filesystem::path& dir,
                                                               const OciDescriptor& descriptor);

/// Reads and checks the blob `descriptor` names as `read_layout_blob` does
/// and parses it as an image index; a parse failure is `Json`.
std::expected<OciImageIndex, OciError> read_layout_index_blob(const std::filesystem::path& dir,
                                                              const OciDescriptor& descriptor);

/// The descriptors of `descriptors` that can be a catalog's root: an image
/// index media type with the artifact type "application/velmora+json".
std::vector<const OciDescriptor*> collect_root_candidates(const std::vector<OciDescriptor>& descriptors);

/// The root descriptor of "index.json": the first candidate tagged
/// `ref_name`, else `MissingLayoutReference`; without a ref name the only
/// candidate, else `AmbiguousLayoutReference` (several) or
/// `MissingLayoutReference` naming "latest" (none).
std::expected<OciDescriptor, OciError> select_layout_root(const OciImageIndex& index,
                                                          const std::optional<std::string>& ref_name);

/// The distinct digests of `descriptors`.
std::set<std::string> collect_digest_set(const std::vector<OciDescriptor>& descriptors);

/// Writes `set` as a layout into `dir`, which must be absent or empty, with
/// its root tagged `tag` (used as given; it must hold more than white
/// space). A missing `dir` is made in its folder, which must exist; a
/// symbolic link there is refused as `platform::make_folder_at` refuses it. Two exports of the same set give the same bytes. On failure what
/// was written stays. Fails with `NonEmptyLayoutDirectory`,
/// `InvalidLayoutTag`, `InvalidDigest`, `Json`, `Io` or `CryptoLibrary`.
std::expected<void, OciError> export_oci_layout(const OciArtifactSet& set, const std::filesystem::path& dir,
                                                std::string_view tag);

/// As above, into the open folder `folder`, a descriptor of the layout
/// folder that the caller has made and checked, which must be empty; `dir`
/// names it in messages. Everything is written through `folder` and the
/// folders made in it, whatever the path `dir` leads to meanwhile, and no
/// symbolic link below `folder` is followed. Fails as above.
std::expected<void, OciError> export_oci_layout(const OciArtifactSet& set, int folder, const std::filesystem::path& dir,
                                                std::string_view tag);

/// Reads the artifact set of the catalog tagged `ref_name` (or of the only
/// catalog, without one) from the layout in `dir`: the root index, its entry
/// manifests, the referrers listed in "index.json" whose subject is one of
/// them, and every blob these name, each checked against the size and the
/// digest of every descriptor that names it ("index.json" and
/// "oci-layout", which no descriptor names, are read whole). Writes
/// nothing. Fails with `Io`, `Json`, `UnsupportedLayoutVersion`,
/// `MissingLayoutReference`, `AmbiguousLayoutReference`, `InvalidDigest`,
/// `BlobSizeMismatch`, `BlobDigestMismatch` or `CryptoLibrary`.
std::expected<OciArtifactSet, OciError> import_oci_layout(const std::filesystem::path& dir,
                                                          const std::optional<std::string>& ref_name);

}  // namespace velmora::oci
