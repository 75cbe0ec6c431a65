#pragma once
// Digest texts "algorithm:hex" with sha256, sha384 or sha512, and checking
// bytes against them.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "velmora/signing/trust_error.hpp"

namespace velmora::signing {

struct ParsedDigest {
  /// sha256, sha384 or sha512.
  std::string algorithm;
  /// The hex digits, lower case: 64, 96 or 128 of them.
  std::string value;

  friend bool operator==(const ParsedDigest&, const ParsedDigest&) = default;
};

/// Parses "algorithm:hex" (algorithm and hex in any letter case; nothing is
/// trimmed). Fails with `InvalidDigestFormat` unless there is exactly one ":"
/// with text on both sides, `WeakDigestAlgorithm` for md5, sha1 and sha224,
/// `UnsupportedDigestAlgorithm` for any other algorithm but the three, and
/// `InvalidDigestHex` for a hex part of the wrong length or with a non-hex
/// character.
std::expected<ParsedDigest, TrustError> parse_digest(std::string_view digest);

/// Whether `bytes` hash to `digest` with its algorithm; false for an
/// algorithm other than the three. Fails with `CryptoLibrary` when the crypto
/// library cannot compute the digest.
std::expected<bool, TrustError> digest_matches(const ParsedDigest& digest, std::string_view bytes);

/// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits. Fails
/// with `CryptoLibrary` when the crypto library cannot compute it.
std::expected<std::string, TrustError> sha256_hex(std::string_view bytes);

/// Parses `digest` and checks `bytes` against it: true or false, the error
/// of the parse, or `CryptoLibrary` as `digest_matches`.
std::expected<bool, TrustError> verify_digest(std::string_view digest, std::string_view bytes);

/// Checks bytes that arrive in pieces against a parsed digest, so that
/// content of any size is checked without being held whole. Move-only.
class DigestStream {
 public:
  /// A stream for `digest`; an algorithm other than the three never
  /// matches. Fails with `CryptoLibrary` when the crypto library cannot
  /// provide the algorithm or a context for it.
  static std::expected<DigestStream, TrustError> start(const ParsedDigest& digest);
  DigestStream(DigestStream&&) noexcept;
  DigestStream& operator=(DigestStream&&) noexcept;
  ~DigestStream();

  /// Adds the next piece of the content.
  void update(std::string_view bytes);
  /// Whether the pieces given so far, in order, hash to the digest. Ends the
  /// stream: later calls of `update` are ignored and this returns false.
  /// Fails with `CryptoLibrary` when the crypto library failed on a piece or
  /// on the end.
  std::expected<bool, TrustError> matches();

 private:
  struct State;
  explicit DigestStream(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace velmora::signing
