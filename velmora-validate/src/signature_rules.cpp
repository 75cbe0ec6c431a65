#include "signature_rules.hpp"

#include "field_checks.hpp"
#include "patterns.hpp"
#include "quoted.hpp"
#include "velmora/validate/timestamp.hpp"

namespace velmora::validate {

bool is_none_algorithm(std::string_view alg) {
  constexpr std::string_view kNone = "none";
  if (alg.size() != kNone.size()) return false;
  for (std::size_t i = 0; i < alg.size(); ++i) {
    const char c = alg[i] >= 'A' && alg[i] <= 'Z' ? static_cast<char>(alg[i] - 'A' + 'a') : alg[i];
    if (c != kNone[i]) return false;
  }
  return true;
}

std::optional<JwsHeader> validate_signature(ValidationContext& context, const model::Signature& signature,
                                            SignedDocumentKind kind) {
  const std::pair<std::string_view, const model::CompactText*> required[] = {
      {"signer", &signature.signer},
      {"profile", &signature.profile},
      {"issuedAt", &signature.issued_at},
      {"jws", &signature.jws},
  };
  for (const auto& [name, text] : required) {
    if (text->empty()) context.report(msg::kSignatureMember, fmt::format(".{}", name), name);
  }
  if (!signature.signer.empty() && !matches_uri_pattern(signature.signer)) {
    context.report(msg::kSignerNotUri, ".signer");
  }
  validate_timestamp(context, signature.issued_at, ".issuedAt");
  if (signature.expires_at) {
    validate_timestamp(context, *signature.expires_at, ".expiresAt");
    const auto issued = parse_rfc3339(signature.issued_at);
    const auto expires = parse_rfc3339(*signature.expires_at);
    if (issued && expires && *expires <= *issued) context.report(msg::kExpiryOrder, ".expiresAt");
  }

  if (signature.jws.empty()) return std::nullopt;
  if (!is_detached_compact(signature.jws)) {
    context.report(msg::kSignatureForm, ".jws");
    return std::nullopt;
  }
  auto header = parse_jws_header(signature.jws);
  if (!header) {
    context.report(msg::kSignatureMalformed, ".jws", header.error().text());
    return std::nullopt;
  }
  if (is_none_algorithm(header->alg)) context.report(msg::kAlgorithmForbidden, ".jws", header->alg);
  if (header->members.contains("b64")) context.report(msg::kSignatureB64, ".jws");
  const std::string_view expected = required_typ(kind);
  if (header->typ != expected) context.report(msg::kSignatureType, ".jws", quoted(expected), quoted(header->typ));
  return std::move(*header);
}

}  // namespace velmora::validate
