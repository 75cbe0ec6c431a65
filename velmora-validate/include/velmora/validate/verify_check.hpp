#pragma once
// The outcome of one trust check, the interface through which trust
// verification reads remote documents, and what the checks of one run share.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/platform/url.hpp"
#include "velmora/signing/jwk.hpp"
#include "velmora/signing/trust_error.hpp"
#include "velmora/validate/timestamp.hpp"

namespace velmora::validate {

/// How one check ended.
enum class CheckStatus : std::uint8_t {
  Verified,      // the check was made and holds
  Failed,        // the check was made and does not hold: the material is wrong
  Unverifiable,  // the check cannot be made (unsupported profile, nothing fetched, not https)
  Absent,        // there was nothing to check
};

/// The outcome of one check: a status, and a reason exactly when the status
/// is `Failed` or `Unverifiable`.
class CheckResult {
 public:
  static CheckResult verified() { return CheckResult(CheckStatus::Verified, {}); }
  static CheckResult absent() { return CheckResult(CheckStatus::Absent, {}); }
  static CheckResult failed(std::string reason) { return CheckResult(CheckStatus::Failed, std::move(reason)); }
  static CheckResult unverifiable(std::string reason) {
    return CheckResult(CheckStatus::Unverifiable, std::move(reason));
  }
  /// `Unverifiable` because the crypto library cannot make the check, which
  /// is no fault of the document; the reason is the library error's text.
  static CheckResult crypto_library(const signing::TrustError& error) {
    CheckResult result(CheckStatus::Unverifiable, error.text());
    result.crypto_library_ = true;
    return result;
  }

  CheckStatus status() const { return status_; }
  bool is(CheckStatus status) const { return status_ == status; }
  /// The reason of a `Failed` or `Unverifiable` result; empty otherwise.
  const std::string& reason() const { return reason_; }
  /// Whether the result was made by `crypto_library`.
  bool crypto_library_failed() const { return crypto_library_; }

  friend bool operator==(const CheckResult&, const CheckResult&) = default;

 private:
  CheckResult(CheckStatus status, std::string reason) : status_(status), reason_(std::move(reason)) {}

  CheckStatus status_;
  bool crypto_library_ = false;
  std::string reason_;
};

/// Reads remote documents (DID documents, artifact content) for trust
/// verification, which calls it one URL at a time and embeds an error text
/// in its reasons without interpreting it.
class DocumentFetcher {
 public:
  virtual ~DocumentFetcher() = default;
  /// The body bytes at `url`, or a text that says why they cannot be had.
  virtual std::expected<std::string, std::string> fetch(std::string_view url) = 0;
};

/// The work that a run's `DidDocuments` has done so far.
struct DidDocumentWork {
  std::size_t fetches = 0;          ///< DID documents asked of the fetcher
  std::size_t reads = 0;            ///< fetched DID documents parsed
  std::size_t methods_indexed = 0;  ///< elements of "verificationMethod" and "assertionMethod" indexed
  std::size_t keys_read = 0;        ///< verification methods' JWKs read as keys

  friend bool operator==(const DidDocumentWork&, const DidDocumentWork&) = default;
};

/// The signers' DID documents of one verification run. A signer's document
/// is fetched, parsed and its verification methods indexed by identifier
/// once, for the first signature that needs it, and then condensed to what
/// key selection gives each identifier that it authorizes: the parsed
/// document goes before the next one is read. Every other signature of the
/// run finds its key by a lookup in what was kept, and a key identifier
/// asked for before gets the key (or the failure) it got then.
class DidDocuments {
 public:
  /// A signer's key, or the outcome of the signature check that ends without one.
  using SignerKey = std::expected<signing::P256PublicKey, CheckResult>;

  DidDocuments();
  ~DidDocuments();
  DidDocuments(const DidDocuments&) = delete;
  DidDocuments& operator=(const DidDocuments&) = delete;

  /// The key that `did`'s DID document, at `url`, gives the key identifier
  /// `kid`. The document is fetched through `fetcher` on the first call for
  /// `did` only. `Unverifiable` "cannot fetch the DID document: " and the
  /// fetch error when it could not be fetched; `Failed` when it is not JSON
  /// (`failed_did_document_json`), when it selects no one authorized method
  /// for `kid` (the reasons of `select_verification_key`), and with the
  /// JWK's `TrustError` text when the method's key is no P-256 key. Valid
  /// until this object goes.
  const SignerKey& signer_key(DocumentFetcher& fetcher, const std::string& url, std::string_view did,
                              std::string_view kid);

  /// What has been fetched, parsed, indexed and read so far. A JWK counts as
  /// read as a key when a key identifier first selects it.
  const DidDocumentWork& work() const { return work_; }

  /// The bytes that the run keeps of the documents read so far, besides the
  /// keys of the key identifiers asked for.
  std::size_t bytes_held() const;

 private:
  struct Document;

  // `did`'s document at `url`, fetched, parsed and indexed.
  std::unique_ptr<Document> read(DocumentFetcher& fetcher, const std::string& url, std::string_view did);

  std::map<std::string, std::unique_ptr<Document>, std::less<>> documents_;  // by DID
  DidDocumentWork work_;
};

/// What every check of one verification run shares.
struct VerifyContext {
  /// The absolute URL that relative entry URLs are resolved against.
  std::optional<platform::Url> base_url;
  /// The time against which signature validity is judged.
  UtcDateTime now;
  /// The run's fetcher, borrowed for the run.
  DocumentFetcher& fetcher;
  /// The signers' DID documents read so far in the run; the checks fill it
  /// as they go, hence mutable in a context they share as constant.
  mutable DidDocuments did_documents{};
};

/// `Unverifiable`: "cannot fetch the artifact: " and the fetch error text.
CheckResult unverifiable_artifact_fetch(std::string fetch_error);

/// `Unverifiable`: "cannot fetch the DID document: " and the fetch error text.
CheckResult unverifiable_did_fetch(std::string fetch_error);

/// `Failed` with the error's text alone; `crypto_library` for an error of
/// kind `CryptoLibrary`, the library's failure and not the document's.
CheckResult failed_from_trust_error(const signing::TrustError& error);

/// `Failed`: "the DID document is not valid JSON: " and the error's text.
CheckResult failed_did_document_json(const signing::TrustError& error);

}  // namespace velmora::validate
