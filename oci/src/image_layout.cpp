/*
 * Writes and reads OCI image layouts on disk. A layout is a folder with an oci-layout file, an
 * index.json, and blobs under blobs/<algorithm>/<encoded>. Export opens or makes the target
 * folder, refuses one that is not empty, and writes the root catalog index, entry manifests,
 * referrer manifests and blobs as blobs; index.json and oci-layout come last. Import checks
 * oci-layout and reads index.json. It then picks the root index by ref name, or as the single
 * candidate. Next it reads each entry manifest with its config and layer blobs, and gathers the
 * manifests whose subject is an entry. Every blob read is checked against its descriptor's size
 * and digest.
 */
#include "velmora/oci/image_layout.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "layout_files.hpp"
#include "velmora/oci/media_types.hpp"
#include "velmora/oci/pack.hpp"
#include "velmora/oci/record_json.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/platform/regular_file.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/platform/unicode.hpp"
#include "velmora/platform/unique_fd.hpp"
#include "velmora/signing/digest.hpp"

namespace velmora::oci {
namespace {

// Export writes this version, and import refuses any other with UnsupportedLayoutVersion.
constexpr std::string_view kLayoutVersion = "1.0.0";

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_algorithm(std::string_view text) {
  // Components of [a-z0-9]+ joined by single '+', '.', '_' or '-'.
  bool after_separator = true;
  for (char c : text) {
    if (is_lower_alnum(c)) {
      after_separator = false;
    } else if ((c == '+' || c == '.' || c == '_' || c == '-') && !after_separator) {
      after_separator = true;
    } else {
      return false;
    }
  }
  // The start state counts as being after a separator. So an empty text, a leading or trailing
  // separator, and two separators in a row all fail. For example, "sha256" and "a+b.c" pass, while
  // "-x", "x-" and "a..b" do not.
  return !after_separator;
}

// Only the characters are checked here, not whether the length fits the algorithm.
bool is_encoded(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!(is_lower_alnum(c) || (c >= 'A' && c <= 'Z') || c == '=' || c == '_' || c == '-')) return false;
  }
  return true;
}

// Views the blob's bytes as characters without copying, so the view lasts only as long as `bytes`.
std::string_view as_text(const Blob& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Reads a file of the layout (a path relative to `dir`) with the layout
// file rules, as `Io` on failure.
std::expected<std::string, OciError> read_layout_file(const std::filesystem::path& dir,
                                                      const std::filesystem::path& relative) {
  auto bytes = read_regular_file_beneath(dir, relative);
  if (!bytes) return std::unexpected(OciError::io(bytes.error()));
  return std::move(*bytes);
}

// Parses the bytes of a layout file with `load`; a parse failure is `Json`.
template <class Record>
std::expected<Record, OciError> parse_layout_record(std::expected<std::string, OciError> bytes,
                                                    std::expected<Record, model::JsonError> (*load)(std::string_view)) {
  // A read failure passes through unchanged, so it stays Io rather than becoming Json.
  if (!bytes) return std::unexpected(bytes.error());
  auto record = load(*bytes);
  if (!record) return std::unexpected(OciError::json(record.error()));
  return std::move(*record);
}

// Whether `bytes` are the blob `digest`: `InvalidDigest` for a digest whose
// algorithm this program cannot compute (or whose hex part cannot be one of
// it), `BlobDigestMismatch` for other bytes, `CryptoLibrary` when the crypto
// library cannot compute the digest.
std::expected<void, OciError> check_blob(std::string_view digest, std::string_view bytes) {
  auto matches = signing::verify_digest(digest, bytes);
  // The CryptoLibrary kind is tested before any other error, so that a library failure is not
  // reported as a bad digest.
  if (!matches && matches.error().kind() == signing::TrustErrorKind::CryptoLibrary) {
    return std::unexpected(OciError::crypto_library(std::move(matches.error())));
  }
  if (!matches) return std::unexpected(OciError::of(OciErrorKind::InvalidDigest, std::string(digest)));
  if (!*matches) return std::unexpected(OciError::of(OciErrorKind::BlobDigestMismatch, std::string(digest)));
  return {};
}

// Whether `found` bytes are the size that `descriptor` gives its blob:
// `BlobSizeMismatch` when they are not.
std::expected<void, OciError> check_blob_size(const OciDescriptor& descriptor, std::uint64_t found) {
  if (found == descriptor.size) return {};
  return std::unexpected(OciError::blob_size_mismatch(BlobSizes{descriptor.digest, descriptor.size, found}));
}

// Callers pass errno straight after the failing system call, before another call can overwrite it.
OciError io_error(int code) { return OciError::io(platform::IoError::from_errno(code)); }

// The folder `name` of the open folder `at`, made when it is missing and
// named `shown` in a refusal (`platform::make_folder_at`).
std::expected<platform::UniqueFd, OciError> made_folder(int at, const std::string& name, const std::string& shown) {
  auto folder = platform::make_folder_at(at, name, shown);
  if (!folder) return std::unexpected(OciError::io(std::move(folder.error())));
  return std::move(*folder);
}

// Replaces the file `name` of the open folder `folder` with `bytes`
// (`platform::replace_file`).
std::expected<void, OciError> write_layout_file(int folder, const std::string& name, std::string_view bytes) {
  // replace_file takes the descriptor by move, so a close-on-exec duplicate is handed over and the
  // caller's `folder` stays open for the next file.
  platform::UniqueFd own(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (own.get() < 0) return std::unexpected(io_error(errno));
  if (auto written = platform::replace_file(std::move(own), name, bytes); !written) {
    return std::unexpected(OciError::io(std::move(written.error())));
  }
  return {};
}

// Writes `bytes` as the blob `digest` of the layout in the open folder
// `folder`, making its "blobs" and algorithm folders where they are missing.
std::expected<void, OciError> write_blob_in(int folder, std::string_view digest, std::string_view bytes) {
  // The digest is parsed before any folder is made, so an invalid one makes no folder.
  auto parts = parse_oci_digest(digest);
  if (!parts) return std::unexpected(parts.error());
  auto blobs = made_folder(folder, "blobs", "blobs");
  if (!blobs) return std::unexpected(std::move(blobs.error()));
  const std::string algorithm_name(parts->algorithm);
  auto algorithm = made_folder(blobs->get(), algorithm_name, "blobs/" + algorithm_name);
  if (!algorithm) return std::unexpected(std::move(algorithm.error()));
  // The blob's file is named by the encoded part of the digest, inside the algorithm folder opened
  // just above.
  return write_layout_file(algorithm->get(), std::string(parts->encoded), bytes);
}

// The folder `dir`, made when it is missing and entered without following a
// link (`platform::make_folder_at`), in its parent as the system reaches it;
// open for reading.
std::expected<platform::UniqueFd, OciError> open_layout_directory(const std::filesystem::path& dir) {
  // "out/", "." and ".." have no final name to make, so the folder is opened as given. Otherwise
  // "a/b" opens "a" (or "." for a bare "b") and makes or enters "b" in it.
  const std::filesystem::path name = dir.filename();
  platform::UniqueFd folder;
  if (name.empty() || name == "." || name == "..") {
    folder.reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  } else {
    const std::filesystem::path parent = dir.parent_path();
    const platform::UniqueFd at(::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) return std::unexpected(io_error(errno));
    auto made = made_folder(at.get(), name.string(), dir.string());
    if (!made) return std::unexpected(std::move(made.error()));
    folder = std::move(*made);
  }
  // In the first branch errno is still the one left by its open.
  if (folder.get() < 0) return std::unexpected(io_error(errno));
  // A descriptor opened with O_PATH cannot be listed, so the folder is reopened through "." for
  // reading; the emptiness check needs this.
  platform::UniqueFd readable(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() < 0) return std::unexpected(io_error(errno));
  return readable;
}

std::expected<void, OciError> prepare_layout_folder(int folder, const std::filesystem::path& dir) {
  // The predicate accepts every name, so any entry the listing yields makes the folder count as
  // not empty.
  auto listed = platform::any_name_in(folder, [](const char*) { return true; });
  if (!listed) return std::unexpected(OciError::io(std::move(listed.error())));
  if (*listed) {
    return std::unexpected(OciError::of(OciErrorKind::NonEmptyLayoutDirectory, platform::shown_url(dir.string())));
  }
  // blobs is made here, so even a layout that writes no blob through write_blob_in has the folder.
  auto blobs = made_folder(folder, "blobs", "blobs");
  if (!blobs) return std::unexpected(std::move(blobs.error()));
  return {};
}

// Adds the blob `descriptor` names to `blobs` unless it is there already;
// one that is there must be of the size `descriptor` gives all the same.
std::expected<void, OciError> load_layout_blob_into_set(const std::filesystem::path& dir,
                                                        const OciDescriptor& descriptor, BlobMap& blobs) {
  // A held digest is not read again; only its size is compared. So a later descriptor that gives
  // another size for the same digest fails.
  if (auto held = blobs.find(descriptor.digest); held != blobs.end()) {
    return check_blob_size(descriptor, held->second.size());
  }
  auto bytes = read_layout_blob(dir, descriptor);
  if (!bytes) return std::unexpected(bytes.error());
  // Blob is built from the string's bytes by range, which copies them.
  blobs.emplace(descriptor.digest, Blob(bytes->begin(), bytes->end()));
  return {};
}

// Loads the config blob, then the layer blobs in order.
std::expected<void, OciError> load_manifest_blobs(const std::filesystem::path& dir, const OciImageManifest& manifest,
                                                  BlobMap& blobs) {
  // The first failing blob stops the load, and the blobs already added stay in `blobs`.
  if (auto loaded = load_layout_blob_into_set(dir, manifest.config, blobs); !loaded) return loaded;
  for (const OciDescriptor& layer : manifest.layers) {
    if (auto loaded = load_layout_blob_into_set(dir, layer, blobs); !loaded) return loaded;
  }
  return {};
}

}  // namespace

std::expected<LayoutDigest, OciError> parse_oci_digest(std::string_view digest) {
  // The text is split at the first colon, so in "sha256:ab:cd" the encoded part is "ab:cd", which
  // is_encoded rejects.
  std::size_t colon = digest.find(':');
  if (colon == std::string_view::npos)
    return std::unexpected(OciError::of(OciErrorKind::InvalidDigest, std::string(digest)));
  // Both parts are views into `digest`, so the caller's text must outlive them.
  LayoutDigest parts{digest.substr(0, colon), digest.substr(colon + 1)};
  if (!is_algorithm(parts.algorithm) || !is_encoded(parts.encoded)) {
    return std::unexpected(OciError::of(OciErrorKind::InvalidDigest, std::string(digest)));
  }
  return parts;
}

std::expected<std::filesystem::path, OciError> layout_blob_path(std::string_view digest) {
  auto parts = parse_oci_digest(digest);
  if (!parts) return std::unexpected(parts.error());
  // The path is relative to the layout folder, e.g. "sha256:ab12" gives blobs/sha256/ab12.
  return std::filesystem::path("blobs") / parts->algorithm / parts->encoded;
}

std::expected<void, OciError> write_layout_blob(const std::filesystem::path& dir, std::string_view digest,
                                                std::string_view bytes) {
  // The digest is validated before the folder is opened, so a bad digest fails without touching
  // the disk.
  if (auto relative = layout_blob_path(digest); !relative) return std::unexpected(relative.error());
  // Unlike export, `dir` must already exist here; only blobs and the algorithm folder are made.
  platform::UniqueFd folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::unexpected(io_error(errno));
  return write_blob_in(folder.get(), digest, bytes);
}

std::expected<std::string, OciError> read_layout_blob(const std::filesystem::path& dir,
                                                      const OciDescriptor& descriptor) {
  auto relative = layout_blob_path(descriptor.digest);
  if (!relative) return std::unexpected(relative.error());
  // The file is read with the expected size, and the size found is compared again before the
  // digest is computed. So a file of the wrong size is refused before any hashing.
  auto content = read_regular_file_of_size(dir, *relative, descriptor.size);
  if (!content) return std::unexpected(OciError::io(std::move(content.error())));
  if (auto sized = check_blob_size(descriptor, content->size); !sized) return std::unexpected(sized.error());
  if (auto checked = check_blob(descriptor.digest, content->bytes); !checked) return std::unexpected(checked.error());
  return std::move(content->bytes);
}

std::expected<OciImageManifest, OciError> read_layout_manifest(const std::filesystem::path& dir,
                                                               const OciDescriptor& descriptor) {
  // A failure to read or verify the blob passes through unchanged. Only bytes that check out are
  // parsed, and their parse errors become Json.
  return parse_layout_record(read_layout_blob(dir, descriptor), load_image_manifest_from_slice);
}

std::expected<OciImageIndex, OciError> read_layout_index_blob(const std::filesystem::path& dir,
                                                              const OciDescriptor& descriptor) {
  return parse_layout_record(read_layout_blob(dir, descriptor), load_image_index_from_slice);
}

// Only image indexes whose artifact type is the catalog media type count as roots. The returned
// pointers point into `descriptors` and stay valid only while that vector is unchanged.
std::vector<const OciDescriptor*> collect_root_candidates(const std::vector<OciDescriptor>& descriptors) {
  std::vector<const OciDescriptor*> candidates;
  for (const OciDescriptor& descriptor : descriptors) {
    if (descriptor.media_type == kImageIndexMediaType && descriptor.artifact_type == kCatalogMediaType) {
      candidates.push_back(&descriptor);
    }
  }
  return candidates;
}

std::expected<OciDescriptor, OciError> select_layout_root(const OciImageIndex& index,
                                                          const std::optional<std::string>& ref_name) {
  std::vector<const OciDescriptor*> candidates = collect_root_candidates(index.manifests);
  // With a ref name, the first candidate whose ref-name annotation equals it wins, even when
  // several do. If none matches, the result is MissingLayoutReference naming the ref.
  if (ref_name) {
    for (const OciDescriptor* candidate : candidates) {
      auto tag = candidate->annotations.find(kRefNameAnnotation);
      if (tag != candidate->annotations.end() && tag->second == *ref_name) return *candidate;
    }
    return std::unexpected(OciError::of(OciErrorKind::MissingLayoutReference, platform::shown_url(*ref_name)));
  }
  // Without a name, exactly one candidate is needed: two or more are ambiguous, and none is
  // reported as a missing "latest".
  if (candidates.size() > 1) return std::unexpected(OciError::of(OciErrorKind::AmbiguousLayoutReference));
  if (candidates.empty()) return std::unexpected(OciError::of(OciErrorKind::MissingLayoutReference, "latest"));
  return *candidates.front();
}

std::set<std::string> collect_digest_set(const std::vector<OciDescriptor>& descriptors) {
  std::set<std::string> digests;
  // A digest listed more than once is kept once.
  for (const OciDescriptor& descriptor : descriptors) digests.insert(descriptor.digest);
  return digests;
}

std::expected<void, OciError> export_oci_layout(const OciArtifactSet& set, const std::filesystem::path& dir,
                                                std::string_view tag) {
  auto folder = open_layout_directory(dir);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The descriptor opened here is closed when `folder` goes out of scope, after the export
  // returns.
  return export_oci_layout(set, folder->get(), dir, tag);
}

std::expected<void, OciError> export_oci_layout(const OciArtifactSet& set, int folder, const std::filesystem::path& dir,
                                                std::string_view tag) {
  if (auto prepared = prepare_layout_folder(folder, dir); !prepared) return prepared;
  // A tag of only white space is refused with InvalidLayoutTag. The check comes after the folder
  // is found empty and blobs is made.
  if (platform::trim_white_space(tag).empty()) return std::unexpected(OciError::of(OciErrorKind::InvalidLayoutTag));

  std::string root_bytes = encode_image_index(set.index);
  // The index has schema version 2 and the image index media type. Its manifests are filled below
  // in a fixed order: root, then the set's entries, then referrers.
  OciImageIndex layout_index{2, std::string(kImageIndexMediaType), std::nullopt, {}, {}};
  // The root index is described from its encoded bytes and tagged with the ref-name annotation,
  // which select_layout_root matches on import.
  auto root = describe_bytes(root_bytes, kImageIndexMediaType, set.index.artifact_type,
                             Annotations{{std::string(kRefNameAnnotation), std::string(tag)}});
  if (!root) return std::unexpected(std::move(root.error()));
  layout_index.manifests.push_back(std::move(*root));
  layout_index.manifests.insert(layout_index.manifests.end(), set.index.manifests.begin(), set.index.manifests.end());
  // front() is the root descriptor just pushed, so the root bytes are stored under their own
  // computed digest.
  if (auto written = write_blob_in(folder, layout_index.manifests.front().digest, root_bytes); !written) {
    return written;
  }
  for (const auto& [digest, manifest] : set.manifests) {
    // Each manifest is written under its map key; the digest of the encoded bytes is not
    // recomputed.
    if (auto written = write_blob_in(folder, digest, encode_image_manifest(manifest)); !written) return written;
  }
  for (const auto& [subject, referrers] : set.referrers) {
    for (const OciImageManifest& referrer : referrers) {
      std::string bytes = encode_image_manifest(referrer);
      // Referrers carry no stored digest, so each is encoded and described to get one. Its
      // descriptor goes into index.json, because import finds referrers only there.
      auto descriptor = describe_bytes(bytes, kImageManifestMediaType, referrer.artifact_type, referrer.annotations);
      if (!descriptor) return std::unexpected(std::move(descriptor.error()));
      if (auto written = write_blob_in(folder, descriptor->digest, bytes); !written) return written;
      layout_index.manifests.push_back(std::move(*descriptor));
    }
  }
  for (const auto& [digest, bytes] : set.blobs) {
    // Each digest key of set.blobs is written once, as its raw bytes.
    if (auto written = write_blob_in(folder, digest, as_text(bytes)); !written) return written;
  }
  // index.json and oci-layout are written last, so an error before here leaves a folder with blobs
  // but no layout files.
  if (auto written = write_layout_file(folder, "index.json", write_layout_index_json(layout_index)); !written) {
    return written;
  }
  return write_layout_file(folder, "oci-layout",
                           write_layout_metadata_json(OciLayoutMetadata{std::string(kLayoutVersion)}));
}

std::expected<OciArtifactSet, OciError> import_oci_layout(const std::filesystem::path& dir,
                                                          const std::optional<std::string>& ref_name) {
  // The version is checked before index.json is read, and it must equal kLayoutVersion exactly.
  auto metadata = parse_layout_record(read_layout_file(dir, "oci-layout"), load_layout_metadata_from_slice);
  if (!metadata) return std::unexpected(metadata.error());
  if (metadata->image_layout_version != kLayoutVersion) {
    return std::unexpected(OciError::of(OciErrorKind::UnsupportedLayoutVersion, metadata->image_layout_version));
  }
  auto index = parse_layout_record(read_layout_file(dir, "index.json"), load_image_index_from_slice);
  if (!index) return std::unexpected(index.error());
  auto root = select_layout_root(*index, ref_name);
  if (!root) return std::unexpected(root.error());

  OciArtifactSet set;
  // The root descriptor comes from index.json. The catalog index it names is read as a blob, and
  // checked against that descriptor's size and digest.
  auto root_index = read_layout_index_blob(dir, *root);
  if (!root_index) return std::unexpected(root_index.error());
  set.index = std::move(*root_index);
  // These entry digests let the second pass skip entries and pick out the manifests whose subject
  // is an entry.
  std::set<std::string> entry_digests = collect_digest_set(set.index.manifests);
  for (const OciDescriptor& descriptor : set.index.manifests) {
    auto manifest = read_layout_manifest(dir, descriptor);
    if (!manifest) return std::unexpected(manifest.error());
    if (auto loaded = load_manifest_blobs(dir, *manifest, set.blobs); !loaded) return std::unexpected(loaded.error());
    // If an entry digest is listed twice, it is read twice and the later parse replaces the first.
    set.manifests.insert_or_assign(descriptor.digest, std::move(*manifest));
  }
  // The second pass scans the top-level index.json, not the root index, for manifests that refer
  // to an entry.
  for (const OciDescriptor& descriptor : index->manifests) {
    // The pass skips the root, the entries, and any descriptor that is not an image manifest.
    if (descriptor.digest == root->digest || entry_digests.contains(descriptor.digest) ||
        descriptor.media_type != kImageManifestMediaType) {
      continue;
    }
    auto manifest = read_layout_manifest(dir, descriptor);
    if (!manifest) return std::unexpected(manifest.error());
    // A manifest with no subject, or with a subject that is not an entry, is still read and
    // verified, but nothing of it is kept.
    if (!manifest->subject || !entry_digests.contains(manifest->subject->digest)) continue;
    if (auto loaded = load_manifest_blobs(dir, *manifest, set.blobs); !loaded) return std::unexpected(loaded.error());
    // The subject is copied before the manifest is moved into the list, so the key does not depend
    // on the moved-from object.
    std::string subject = manifest->subject->digest;
    set.referrers[subject].push_back(std::move(*manifest));
  }
  return set;
}

}  // namespace velmora::oci
