/*
 * Each factory builds a TrustError from a kind and a detail string, except Json, which keeps the
 * JsonError itself and leaves the detail empty. text() turns kind and detail into a sentence for
 * people. diagnostic() gives a compact Kind("detail") form, with the detail quoted and escaped.
 */
#include "velmora/signing/trust_error.hpp"

#include <fmt/format.h>

namespace velmora::signing {

// The detail stays empty; text() and diagnostic() read json_ for this kind alone.
TrustError TrustError::json(model::JsonError error) {
  TrustError e(TrustErrorKind::Json, {});
  e.json_ = std::move(error);
  return e;
}
TrustError TrustError::invalid_digest_format(std::string digest) {
  return TrustError(TrustErrorKind::InvalidDigestFormat, std::move(digest));
}
TrustError TrustError::unsupported_digest_algorithm(std::string algorithm) {
  return TrustError(TrustErrorKind::UnsupportedDigestAlgorithm, std::move(algorithm));
}
TrustError TrustError::weak_digest_algorithm(std::string algorithm) {
  return TrustError(TrustErrorKind::WeakDigestAlgorithm, std::move(algorithm));
}
TrustError TrustError::invalid_digest_hex() { return TrustError(TrustErrorKind::InvalidDigestHex, {}); }
TrustError TrustError::jwk(std::string reason) { return TrustError(TrustErrorKind::Jwk, std::move(reason)); }
TrustError TrustError::jws(std::string reason) { return TrustError(TrustErrorKind::Jws, std::move(reason)); }
TrustError TrustError::signature_mismatch() { return TrustError(TrustErrorKind::SignatureMismatch, {}); }
// The detail joins both parts: what "P-256 keys" and reason "R" give the text "the crypto library
// cannot provide P-256 keys: R".
TrustError TrustError::crypto_library(std::string_view what, std::string_view reason) {
  return TrustError(TrustErrorKind::CryptoLibrary, fmt::format("{}: {}", what, reason));
}

std::string TrustError::text() const {
  switch (kind_) {
    case TrustErrorKind::Json:
      return "JSON error: " + json_.text();
    case TrustErrorKind::InvalidDigestFormat:
      return fmt::format("digest must use the format 'algorithm:hex-value', found '{}'", detail_);
    case TrustErrorKind::UnsupportedDigestAlgorithm:
      return fmt::format("unsupported digest algorithm '{}'", detail_);
    case TrustErrorKind::WeakDigestAlgorithm:
      return fmt::format("digest algorithm '{}' is weaker than SHA-256", detail_);
    case TrustErrorKind::InvalidDigestHex:
      return "digest hex value contains non-hex characters";
    case TrustErrorKind::Jwk:
      return "invalid JWK: " + detail_;
    case TrustErrorKind::Jws:
      return "invalid JWS: " + detail_;
    case TrustErrorKind::SignatureMismatch:
      return "the signature does not verify";
    case TrustErrorKind::CryptoLibrary:
      return "the crypto library cannot provide " + detail_;
  }
  // Reached only by a kind value outside the enumerators, since every case above returns.
  return {};
}

namespace {

// Only the quote and the backslash are escaped; control and non-ASCII bytes are copied as they
// are. For example, a"b becomes "a\"b".
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

// For example, a Jwk error with the reason kty must be "EC" reads Jwk("kty must be \"EC\""), and
// kinds without a detail give the bare name.
std::string TrustError::diagnostic() const {
  switch (kind_) {
    case TrustErrorKind::Json:
      return "Json(" + quoted(json_.text()) + ")";
    case TrustErrorKind::InvalidDigestFormat:
      return "InvalidDigestFormat(" + quoted(detail_) + ")";
    case TrustErrorKind::UnsupportedDigestAlgorithm:
      return "UnsupportedDigestAlgorithm(" + quoted(detail_) + ")";
    case TrustErrorKind::WeakDigestAlgorithm:
      return "WeakDigestAlgorithm(" + quoted(detail_) + ")";
    case TrustErrorKind::InvalidDigestHex:
      return "InvalidDigestHex";
    case TrustErrorKind::Jwk:
      return "Jwk(" + quoted(detail_) + ")";
    case TrustErrorKind::Jws:
      return "Jws(" + quoted(detail_) + ")";
    case TrustErrorKind::SignatureMismatch:
      return "SignatureMismatch";
    case TrustErrorKind::CryptoLibrary:
      return "CryptoLibrary(" + quoted(detail_) + ")";
  }
  return {};
}

}  // namespace velmora::signing
