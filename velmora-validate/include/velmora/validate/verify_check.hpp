#pragma once
// The outcome of one trust check, the interface through which trust
// verification reads remote documents, and what the checks of one run share.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/platform/url.hpp"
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

/// What every check of one verification run shares.
struct VerifyContext {
  /// The absolute URL that relative entry URLs are resolved against.
  std::optional<platform::Url> base_url;
  /// The time against which signature validity is judged.
  UtcDateTime now;
  /// The run's fetcher, borrowed for the run.
  DocumentFetcher& fetcher;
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
