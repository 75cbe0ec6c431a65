// Every kind of OciError with its text and its diagnostic rendering.

#include "velmora/oci/oci_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::oci {
namespace {

// Each case builds an error through one of OciError's factories and gives two expected renderings.
// text() is the readable sentence. diagnostic() is the kind name, followed by its detail in
// parentheses and quotes; kinds shown without a detail render as the bare name.
TEST(OciError, TextsAndDiagnostics) {
  struct Case {
    OciError error;
    std::string text;
    std::string diagnostic;
  };
  // Some rows show edge cases. UnsupportedIndexArtifactType is given "ignored", yet neither
  // rendering shows it. An empty found-version still prints as quotes. Wrapped trust errors nest
  // their own diagnostic inside the outer one. The size case uses 3221225472, which is above the
  // signed 32-bit range, so both numbers must be printed at full width.
  const std::vector<Case> cases = {
      {OciError::io(platform::IoError{2, "No such file or directory (os error 2)"}),
       "I/O error: No such file or directory (os error 2)", "Io(\"No such file or directory (os error 2)\")"},
      {OciError::json(model::JsonError{"missing field `identifier`", 1, 12}),
       "JSON error: missing field `identifier` at line 1 column 12",
       "Json(\"missing field `identifier` at line 1 column 12\")"},
      {OciError::of(OciErrorKind::InvalidEntryContent, "urn:it's"),
       "catalog entry 'urn:it's' must contain exactly one of url or data before packing to OCI",
       "InvalidEntryContent(\"urn:it's\")"},
      {OciError::of(OciErrorKind::MissingManifest, "sha256:ab"), "missing manifest for digest 'sha256:ab'",
       "MissingManifest(\"sha256:ab\")"},
      {OciError::of(OciErrorKind::MissingBlob, "sha256:cd"), "missing blob for digest 'sha256:cd'",
       "MissingBlob(\"sha256:cd\")"},
      {OciError::of(OciErrorKind::UnsupportedIndexArtifactType, "ignored"),
       "OCI index artifactType must be 'application/velmora+json'", "UnsupportedIndexArtifactType"},
      {OciError::of(OciErrorKind::MissingSpecVersion), "OCI index is missing velmora.specVersion annotation",
       "MissingSpecVersion"},
      {OciError::of(OciErrorKind::MissingEntryContent, "urn:x"),
       "entry 'urn:x' is missing both OCI layer content and external url", "MissingEntryContent(\"urn:x\")"},
      {OciError::of(OciErrorKind::InvalidLayoutTag), "OCI layout tag must not be empty", "InvalidLayoutTag"},
      {OciError::of(OciErrorKind::NonEmptyLayoutDirectory, "out/dir"),
       "OCI layout output directory 'out/dir' must be empty or not exist", "NonEmptyLayoutDirectory(\"out/dir\")"},
      {OciError::of(OciErrorKind::InvalidDigest, "sha256:XYZ"), "invalid OCI digest 'sha256:XYZ'",
       "InvalidDigest(\"sha256:XYZ\")"},
      {OciError::of(OciErrorKind::UnsupportedLayoutVersion, ""), "OCI layout version must be '1.0.0', found ''",
       "UnsupportedLayoutVersion(\"\")"},
      {OciError::of(OciErrorKind::MissingLayoutReference, "latest"),
       "OCI layout is missing velmora root reference 'latest'", "MissingLayoutReference(\"latest\")"},
      {OciError::of(OciErrorKind::AmbiguousLayoutReference),
       "OCI layout contains multiple velmora root references; pass an explicit ref name", "AmbiguousLayoutReference"},
      {OciError::of(OciErrorKind::MissingSubjectDescriptor, "sha256:ef"),
       "missing OCI subject descriptor for digest 'sha256:ef'", "MissingSubjectDescriptor(\"sha256:ef\")"},
      {OciError::canonicalization(signing::TrustError::json(model::JsonError{"invalid float value"})),
       "failed to canonicalize trust manifest: JSON error: invalid float value",
       "Canonicalization(Json(\"invalid float value\"))"},
      {OciError::of(OciErrorKind::BlobDigestMismatch, "sha256:ab"), "blob 'sha256:ab' does not match its digest",
       "BlobDigestMismatch(\"sha256:ab\")"},
      {OciError::crypto_library(signing::TrustError::crypto_library("SHA-256", "unsupported")),
       "the crypto library cannot provide SHA-256: unsupported",
       "CryptoLibrary(CryptoLibrary(\"SHA-256: unsupported\"))"},
      {OciError::blob_size_mismatch(BlobSizes{"sha256:ab", 7, 3221225472}),
       "blob 'sha256:ab' is 3221225472 bytes long, but its descriptor gives 7",
       "BlobSizeMismatch(\"sha256:ab\", 7, 3221225472)"},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide mismatches in the rows after it.
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
  }
}

// Each cause accessor returns a pointer only when the error holds that kind of cause, and nullptr
// otherwise. detail() holds the string passed to of(), or the digest for a size mismatch.
TEST(OciError, ExposesItsCause) {
  const OciError io = OciError::io(platform::IoError{5, "Input/output error"});
  // ASSERT before dereferencing, so a null cause ends the test instead of crashing it.
  ASSERT_NE(io.io_cause(), nullptr);
  EXPECT_EQ(io.io_cause()->code, 5);
  EXPECT_EQ(io.json_cause(), nullptr);
  const OciError json = OciError::json(model::JsonError{"trailing characters", 2, 3});
  ASSERT_NE(json.json_cause(), nullptr);
  EXPECT_EQ(json.json_cause()->line, 2u);
  // An error built by of() carries a detail string but no wrapped cause and no sizes.
  const OciError blob = OciError::of(OciErrorKind::MissingBlob, "d");
  EXPECT_EQ(blob.io_cause(), nullptr);
  EXPECT_EQ(blob.json_cause(), nullptr);
  EXPECT_EQ(blob.trust_cause(), nullptr);
  EXPECT_EQ(blob.detail(), "d");
  EXPECT_EQ(blob.blob_sizes(), nullptr);
  // An actual size of zero is kept as given. The BlobSizes digest also serves as the error's
  // detail, and the kind is set by the factory, not passed in.
  const OciError sized = OciError::blob_size_mismatch(BlobSizes{"sha256:ab", 7, 0});
  ASSERT_NE(sized.blob_sizes(), nullptr);
  EXPECT_EQ(*sized.blob_sizes(), (BlobSizes{"sha256:ab", 7, 0}));
  EXPECT_EQ(sized.detail(), "sha256:ab");
  EXPECT_EQ(sized.kind(), OciErrorKind::BlobSizeMismatch);
}

}  // namespace
}  // namespace velmora::oci
