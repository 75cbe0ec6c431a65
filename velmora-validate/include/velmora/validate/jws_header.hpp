#pragma once
// The protected header of a detached JWS and the kinds of signed documents.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/json_value.hpp"

namespace velmora::validate {

/// What a signature signs; each kind requires its own header `typ`.
enum class SignedDocumentKind : std::uint8_t { Catalog, TrustManifest };

/// "velmora+jws" for a catalog, "velmora-trust-manifest+jws" for a trust manifest.
std::string_view required_typ(SignedDocumentKind kind);

struct JwsHeader {
  /// Never empty.
  std::string alg;
  /// Empty when the header has no "kid".
  std::string kid;
  /// Empty when the header has no "typ".
  std::string typ;
  /// The whole header object.
  model::JsonObject members;
};

/// Why a protected header could not be read.
struct JwsHeaderError {
  enum class Kind : std::uint8_t {
    NotBase64url,  // detail: the decoder's text
    NotUtf8,
    NotJson,  // detail: the strict reader's error text
    NotObject,
    NoAlg,
    MemberNotString,  // detail: the member's name
  };
  Kind kind;
  std::string detail;

  /// "header is not base64url: {}", "header is not UTF-8", "header is not
  /// valid JSON: {}", "header is not a JSON object", "header declares no alg"
  /// or "header member {} is not a string" (the name quoted).
  std::string text() const;

  friend bool operator==(const JwsHeaderError&, const JwsHeaderError&) = default;
};

/// The pieces of `text` between its '.' characters, empty pieces included:
/// k dots give k + 1 pieces.
std::vector<std::string_view> split_dots(std::string_view text);

/// True when `jws` is "{header}..{signature}" with both outer pieces non-empty.
bool is_detached_compact(std::string_view jws);

/// Decodes the protected header of `jws` (the text before its first '.').
/// Fails when that text is not strict base64url, its bytes are not UTF-8 or
/// not strictly read JSON, the JSON is not an object, "alg" is absent or
/// empty, or "alg", "kid" or "typ" is not a string (in that order).
std::expected<JwsHeader, JwsHeaderError> parse_jws_header(std::string_view jws);

/// The text of member `name` of `header`; empty when absent. Fails with
/// `MemberNotString` when it is present but not a string.
std::expected<std::string, JwsHeaderError> header_string_member(const model::JsonObject& header, std::string_view name);

}  // namespace velmora::validate
