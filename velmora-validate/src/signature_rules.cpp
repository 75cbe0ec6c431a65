/*
 * Checks one signature's required members, its timestamps and its compact JWS form, and reads the
 * JWS protected header, reporting each problem at a path under the context's current one.
 * validate_signature returns the decoded header so the caller can apply profile rules to it. The
 * context keeps the last header text and its decoded value, so consecutive signatures with the
 * same header are decoded only once.
 */
#include "signature_rules.hpp"

#include "field_checks.hpp"
#include "patterns.hpp"
#include "quoted.hpp"
#include "velmora/platform/unicode.hpp"
#include "velmora/validate/timestamp.hpp"

namespace velmora::validate {

// Case is ignored, so "NONE" and "None" are both caught.
bool is_none_algorithm(std::string_view alg) { return platform::equal_ignoring_ascii_case(alg, "none"); }

std::optional<JwsHeader> validate_signature(ValidationContext& context, const model::Signature& signature,
                                            SignedDocumentKind kind) {
  const std::pair<std::string_view, const model::CompactText*> required[] = {
      {"signer", &signature.signer},
      {"profile", &signature.profile},
      {"issuedAt", &signature.issued_at},
      {"jws", &signature.jws},
  };
  // Each missing member is reported separately and checking continues, so a single pass lists
  // every problem.
  for (const auto& [name, text] : required) {
    if (text->empty()) context.report(msg::kSignatureMember, fmt::format(".{}", name), name);
  }
  if (!signature.signer.empty() && !matches_uri_pattern(signature.signer)) {
    context.report(msg::kSignerNotUri, ".signer");
  }
  const auto issued = validate_timestamp(context, signature.issued_at, ".issuedAt");
  if (signature.expires_at) {
    const auto expires = validate_timestamp(context, *signature.expires_at, ".expiresAt");
    // Equal times count as out of order, because an expiry must come strictly after issue. Nothing
    // is reported when either timestamp fails to give a time.
    if (issued && expires && *expires <= *issued) context.report(msg::kExpiryOrder, ".expiresAt");
  }

  // An empty jws was already reported as a missing member above, so checking stops here without a
  // second issue.
  if (signature.jws.empty()) return std::nullopt;
  if (!is_detached_compact(signature.jws)) {
    context.report(msg::kSignatureForm, ".jws");
    return std::nullopt;
  }
  // The cache key is only the header part, the text before the first '.'. Signatures that differ
  // only after it reuse one decoded header.
  const std::string_view header_text = std::string_view(signature.jws).substr(0, signature.jws.view().find('.'));
  std::optional<JwsHeader> header;
  if (context.last_header && header_text == context.last_header_text) {
    header = context.last_header;
  } else {
    auto read = parse_jws_header(signature.jws);
    if (!read) {
      context.report(msg::kSignatureMalformed, ".jws", read.error().text());
      return std::nullopt;
    }
    // The cache is filled only after a successful parse, so a malformed header is parsed and
    // reported again each time it appears.
    context.last_header_text.assign(header_text);
    context.last_header = *read;
    header = std::move(*read);
  }
  // These checks report but do not stop, so the header is still returned and the caller's profile
  // checks run on it as well.
  if (is_none_algorithm(header->alg)) context.report(msg::kAlgorithmForbidden, ".jws", header->alg);
  if (header->members.contains("b64")) context.report(msg::kSignatureB64, ".jws");
  const std::string_view expected = required_typ(kind);
  if (header->typ != expected) context.report(msg::kSignatureType, ".jws", quoted(expected), quoted(header->typ));
  return std::move(*header);
}

}  // namespace velmora::validate
