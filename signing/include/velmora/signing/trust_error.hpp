#pragma once
// The error of digests, keys, signatures, the strict reader's text entry
// point and the canonical form of JSON text, and of the crypto library that
// computes digests and checks signatures.

#include <cstdint>
#include <string>
#include <string_view>

#include "velmora/model/json_error.hpp"

namespace velmora::signing {

enum class TrustErrorKind : std::uint8_t {
  Json,                        // the JSON library's error
  InvalidDigestFormat,         // carries the whole digest text
  UnsupportedDigestAlgorithm,  // carries the lower-cased algorithm
  WeakDigestAlgorithm,         // carries the lower-cased algorithm
  InvalidDigestHex,
  Jwk,  // carries the reason
  Jws,  // carries the reason
  SignatureMismatch,
  // The crypto library cannot provide an algorithm, or a context for one:
  // no fault of the document. Carries what it cannot provide and its reason.
  CryptoLibrary,
};

class TrustError {
 public:
  static TrustError json(model::JsonError error);
  static TrustError invalid_digest_format(std::string digest);
  static TrustError unsupported_digest_algorithm(std::string algorithm);
  static TrustError weak_digest_algorithm(std::string algorithm);
  static TrustError invalid_digest_hex();
  static TrustError jwk(std::string reason);
  static TrustError jws(std::string reason);
  static TrustError signature_mismatch();
  /// The crypto library cannot provide `what` ("SHA-256", "P-256 keys",
  /// ...), for the library's `reason`.
  static TrustError crypto_library(std::string_view what, std::string_view reason);

  TrustErrorKind kind() const { return kind_; }
  /// The carried text: digest, algorithm or reason; empty for the other kinds.
  const std::string& detail() const { return detail_; }
  /// The JSON library's error of a `Json` error; nullptr for every other kind.
  const model::JsonError* cause() const { return kind_ == TrustErrorKind::Json ? &json_ : nullptr; }

  /// The text shown to users, e.g. "unsupported digest algorithm 'sha3-256'"
  /// or "the crypto library cannot provide SHA-256: unsupported".
  std::string text() const;
  /// The kind's name with what it carries, e.g. Jwk("the key is not a JSON
  /// object"); for diagnostics only.
  std::string diagnostic() const;

  friend bool operator==(const TrustError&, const TrustError&) = default;

 private:
  TrustError(TrustErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  TrustErrorKind kind_;
  std::string detail_;
  model::JsonError json_;
};

}  // namespace velmora::signing
