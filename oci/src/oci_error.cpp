/*
 * Gives each OciError kind a name and a message pattern, and builds an error's user-facing text
 * and its diagnostic form from the cause it carries. The factories tie a kind to one cause: an
 * I/O, JSON or trust error, blob sizes, or plain text. text() fills the kind's pattern from that
 * cause with fmt, while diagnostic() prints the kind's name with the cause in parentheses. Kinds
 * whose pattern has no placeholder carry no value and print their pattern or name alone.
 */
#include "velmora/oci/oci_error.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace velmora::oci {

namespace {

// One row per kind: name is what diagnostic() prints, and text is what text() formats.
struct KindText {
  std::string_view name;
  // The text, with "{}" for the carried value or the wrapped error's text.
  std::string_view text;
};

// In the order of OciErrorKind.
constexpr std::array<KindText, 19> kKinds{{
    {"Io", "I/O error: {}"},
    {"Json", "JSON error: {}"},
    {"InvalidEntryContent", "catalog entry '{}' must contain exactly one of url or data before packing to OCI"},
    {"MissingManifest", "missing manifest for digest '{}'"},
    {"MissingBlob", "missing blob for digest '{}'"},
    {"UnsupportedIndexArtifactType", "OCI index artifactType must be 'application/velmora+json'"},
    {"MissingSpecVersion", "OCI index is missing velmora.specVersion annotation"},
    {"MissingEntryContent", "entry '{}' is missing both OCI layer content and external url"},
    {"InvalidLayoutTag", "OCI layout tag must not be empty"},
    {"NonEmptyLayoutDirectory", "OCI layout output directory '{}' must be empty or not exist"},
    {"InvalidDigest", "invalid OCI digest '{}'"},
    {"UnsupportedLayoutVersion", "OCI layout version must be '1.0.0', found '{}'"},
    {"MissingLayoutReference", "OCI layout is missing velmora root reference '{}'"},
    {"AmbiguousLayoutReference", "OCI layout contains multiple velmora root references; pass an explicit ref name"},
    {"MissingSubjectDescriptor", "missing OCI subject descriptor for digest '{}'"},
    {"Canonicalization", "failed to canonicalize trust manifest: {}"},
    {"BlobDigestMismatch", "blob '{}' does not match its digest"},
    {"CryptoLibrary", "{}"},
    {"BlobSizeMismatch", "blob '{}' is {} bytes long, but its descriptor gives {}"},
}};

// These four kinds are the ones whose pattern holds no "{}", so of() drops any text given with
// them.
bool carries_nothing(OciErrorKind kind) {
  return kind == OciErrorKind::UnsupportedIndexArtifactType || kind == OciErrorKind::MissingSpecVersion ||
         kind == OciErrorKind::InvalidLayoutTag || kind == OciErrorKind::AmbiguousLayoutReference;
}

}  // namespace

// Each factory pairs its kind with the one cause type that text() and diagnostic() look for.
OciError OciError::io(platform::IoError error) { return OciError(OciErrorKind::Io, std::move(error)); }

OciError OciError::json(model::JsonError error) { return OciError(OciErrorKind::Json, std::move(error)); }

OciError OciError::canonicalization(signing::TrustError error) {
  return OciError(OciErrorKind::Canonicalization, std::move(error));
}

OciError OciError::crypto_library(signing::TrustError error) {
  return OciError(OciErrorKind::CryptoLibrary, std::move(error));
}

OciError OciError::blob_size_mismatch(BlobSizes sizes) {
  return OciError(OciErrorKind::BlobSizeMismatch, std::move(sizes));
}

// Clearing the text makes detail() return empty for kinds that print no value.
OciError OciError::of(OciErrorKind kind, std::string text) {
  if (carries_nothing(kind)) text.clear();
  return OciError(kind, std::move(text));
}

// The reference stays valid after the call. It is the digest for a size mismatch, otherwise the
// carried string, or a static empty string when the cause is a wrapped error.
const std::string& OciError::detail() const {
  static const std::string kNone;
  if (const auto* sizes = blob_sizes()) return sizes->digest;
  const std::string* text = std::get_if<std::string>(&cause_);
  return text ? *text : kNone;
}

std::string OciError::text() const {
  // Indexing by the kind's value relies on the rows of kKinds keeping OciErrorKind's order.
  const std::string_view pattern = kKinds[static_cast<std::size_t>(kind_)].text;
  if (const auto* sizes = blob_sizes()) {
    // The arguments go in as digest, found size, then described size: found 12 and described 10
    // give "... is 12 bytes long, but its descriptor gives 10".
    return fmt::format(fmt::runtime(pattern), sizes->digest, sizes->found, sizes->described);
  }
  std::string carried;
  if (const auto* io = io_cause()) {
    carried = io->text;
  } else if (const auto* json = json_cause()) {
    carried = json->text();
  } else if (const auto* trust = trust_cause()) {
    carried = trust->text();
  } else {
    carried = detail();
  }
  // These patterns hold no "{}", so the pattern is returned as it stands instead of being
  // formatted.
  if (carries_nothing(kind_)) return std::string(pattern);
  return fmt::format(fmt::runtime(pattern), carried);
}

std::string OciError::diagnostic() const {
  const std::string_view name = kKinds[static_cast<std::size_t>(kind_)].name;
  if (carries_nothing(kind_)) return std::string(name);
  // The "{:?}" spec prints the text quoted and escaped.
  if (const auto* io = io_cause()) return fmt::format("{}({:?})", name, io->text);
  if (const auto* json = json_cause()) return fmt::format("{}({:?})", name, json->text());
  if (const auto* trust = trust_cause()) return fmt::format("{}({})", name, trust->diagnostic());
  if (const auto* sizes = blob_sizes()) {
    // The sizes are listed as described then found, the reverse of the order text() uses.
    return fmt::format("{}({:?}, {}, {})", name, sizes->digest, sizes->described, sizes->found);
  }
  // Text-carrying kinds print their detail quoted, so an empty detail shows as "".
  return fmt::format("{}({:?})", name, detail());
}

}  // namespace velmora::oci
