#pragma once
// Trust verification of a catalog document: its signature, the signature and
// release binding of every trust manifest, entry content against the entry
// digest, and the publishers' endorsements that make a catalog "trusted".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/model/catalog.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/json_value.hpp"
#include "velmora/signing/trust_error.hpp"
#include "velmora/validate/report.hpp"
#include "velmora/validate/verify_check.hpp"

namespace velmora::validate {

/// The outcome for one trust manifest of an entry.
struct ManifestVerification {
  CheckResult signature = CheckResult::absent();
  CheckResult release_binding = CheckResult::absent();
  std::string contributor;
  /// The signer of the manifest's signature; absent for an unsigned manifest.
  std::optional<std::string> signer;
  /// Position in the entry's trust manifests, from 0.
  std::uint64_t index = 0;
  /// True when the signer is the publisher of the entry's identifier.
  bool publisher = false;
};

/// The outcome for one catalog entry.
struct EntryVerification {
  /// The entry's content against its digest.
  CheckResult artifact = CheckResult::absent();
  std::string identifier;
  std::vector<ManifestVerification> manifests;
  /// Position in the catalog's entries, from 0.
  std::uint64_t index = 0;
  /// True when a publisher's manifest fully holds and so does the content.
  bool publisher_endorsed = false;
  /// True when a publisher's manifest or the content it vouches for fails.
  bool endorsement_failed = false;
};

/// The outcome of one verification run.
struct VerificationReport {
  CheckResult catalog_signature = CheckResult::absent();
  /// The validator's report of the same catalog, unchanged.
  ValidationReport validation;
  std::vector<EntryVerification> entries;
  /// True when the catalog signature holds and its signer is a trusted signer.
  bool catalog_authorized = false;
  /// The validator's level, raised to trusted by publisher endorsements.
  ConformanceLevel conformance = ConformanceLevel::Minimal;
};

/// Why a run never reached the checks.
class VerifyError {
 public:
  enum class Kind : std::uint8_t {
    Json,           // the text is not JSON (carries the strict reader's error)
    Catalog,        // the JSON is not a catalog document (carries the model's error)
    CryptoLibrary,  // the crypto library cannot make a check (carries its text)
  };

  static VerifyError json(signing::TrustError error) { return VerifyError(std::move(error)); }
  static VerifyError catalog(model::ModelError error) { return VerifyError(std::move(error)); }
  /// The failure of a check made by `CheckResult::crypto_library`.
  static VerifyError crypto_library(const CheckResult& check) { return VerifyError(check.reason()); }

  Kind kind() const { return static_cast<Kind>(cause_.index()); }
  /// "not a valid JSON document: {}" or "not an Velmora document: {}" with
  /// the carried error's text; the crypto library's text alone.
  std::string text() const;

 private:
  explicit VerifyError(std::variant<signing::TrustError, model::ModelError, std::string> cause)
      : cause_(std::move(cause)) {}

  // In the order of Kind.
  std::variant<signing::TrustError, model::ModelError, std::string> cause_;
};

/// Verifies the catalog document in `bytes`, fetching DID documents and
/// artifacts through `fetcher` in document order, with the trusted signers,
/// base URL and time of `options` (the system clock when it gives none).
/// Every problem past reading becomes the outcome of one check. Fails with
/// `VerifyError` kind `Json` when the bytes are not strict JSON, kind
/// `Catalog` when the JSON is not a catalog document, and kind
/// `CryptoLibrary` when the crypto library cannot make a check: then no
/// check is reported, none being the document's fault.
std::expected<VerificationReport, VerifyError> verify_catalog(std::string_view bytes, const ValidationOptions& options,
                                                              DocumentFetcher& fetcher);

/// One outcome per entry of `entries`, in order. `null_data` holds, at the
/// position of each entry, whether its document gives "data" as null: the
/// model reads that as absent, yet it is inline data whose canonical form
/// is checked against the digest.
std::vector<EntryVerification> verify_entries(const VerifyContext& context,
                                              const std::vector<model::CatalogEntry>& entries,
                                              const std::vector<bool>& null_data);

/// The outcome for `entry` at position `index`, whose inline data as its
/// document gives it is `data` (nullptr for none): its trust manifests
/// first, then, when one of them fully holds, its inline data or https
/// content against its digest, and the publisher's endorsement.
EntryVerification verify_entry(const VerifyContext& context, std::size_t index, const model::CatalogEntry& entry,
                               const model::JsonValue* data);

/// One outcome per trust manifest of `entry`, in order, each checked over
/// the JSON it was read from (its `source_json`; JSON null when it has none).
std::vector<ManifestVerification> verify_entry_manifests(const VerifyContext& context,
                                                         const model::CatalogEntry& entry);

/// The outcome for `manifest`, at position `index` of `entry`'s trust
/// manifests, whose raw JSON is `raw_manifest`: its signature and its
/// release binding to the entry (both absent for an unsigned manifest).
ManifestVerification verify_trust_manifest(const VerifyContext& context, const model::CatalogEntry& entry,
                                           const model::TrustManifest& manifest, std::size_t index,
                                           const model::JsonValue& raw_manifest);

}  // namespace velmora::validate
