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

/// The pieces of `text` between its '.' characters, empty pieces included:
/// k dots give k + 1 pieces.
std::vector<std::string_view> split_dots(std::string_view text);

/// True when `jws` is "{header}..{signature}" with both outer pieces non-empty.
bool is_detached_compact(std::string_view jws);

/// Decodes the protected header of `jws` (the text before its first '.').
/// Fails with a reason: "header is not base64url: {}", "header is not UTF-8",
/// "header is not valid JSON: {}", "header is not a JSON object", "header
/// declares no alg", or "header member {} is not a string" (name quoted) for
/// an alg, kid or typ that is not a JSON string.
std::expected<JwsHeader, std::string> parse_jws_header(std::string_view jws);

/// The text of member `name` of `header`; empty when absent. Fails with
/// "header member {} is not a string" (name quoted) when it is not a string.
std::expected<std::string, std::string> header_string_member(const model::JsonObject& header, std::string_view name);

}  // namespace velmora::validate
