// Before any header that brings std::quoted (<filesystem> does): quoted.hpp
// calls its own quoted() unqualified.
#include "quoted.hpp"
// The rest.
#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "signature_profile.hpp"
#include "velmora/signing/jwk.hpp"
#include "velmora/signing/jws.hpp"
#include "velmora/signing/signing_input.hpp"
#include "velmora/signing/strict_reader.hpp"
#include "velmora/validate/did_web.hpp"
#include "velmora/validate/timestamp.hpp"
#include "velmora/validate/verify_signature.hpp"

namespace velmora::validate {
namespace {

// The members of an array member of `object`; empty when absent or not an array.
const model::JsonArray& array_member(const model::JsonObject& object, std::string_view name) {
  static const model::JsonArray kNone;
  const model::JsonValue* value = object.find(name);
  return value != nullptr && value->is_array() ? value->as_array() : kNone;
}

// Whether the string member `name` of `object` equals `expected`.
bool string_member_is(const model::JsonObject& object, std::string_view name, std::string_view expected) {
  const model::JsonValue* value = object.find(name);
  return value != nullptr && value->is_string() && value->as_string() == expected;
}

// `did` and a reference that begins with "#", or any other reference as it stands.
bool reference_names(std::string_view did, std::string_view reference, std::string_view kid) {
  if (reference.starts_with('#')) {
    return kid.size() == did.size() + reference.size() && kid.starts_with(did) && kid.ends_with(reference);
  }
  return reference == kid;
}

// `parse_jws_header`, remembered for the last header segment on this thread:
// the signatures of one catalog mostly share one protected header (one
// signer, key and typ). Valid until the next call.
const std::expected<JwsHeader, JwsHeaderError>& read_jws_header(std::string_view jws) {
  thread_local struct {
    std::string segment;
    std::optional<std::expected<JwsHeader, JwsHeaderError>> header;
  } last;
  const std::string_view segment = jws.substr(0, jws.find('.'));
  if (!last.header || last.segment != segment) {
    last.header.reset();
    last.header.emplace(parse_jws_header(jws));
    last.segment = segment;
  }
  return *last.header;
}

// The checks made before anything is fetched; a reason when one does not
// hold. `read_header` is set to the JWS's header once it is read.
std::optional<CheckResult> check_locally(const VerifyContext& context, const model::Signature& signature,
                                         SignedDocumentKind kind, const JwsHeader*& read_header) {
  if (signature.profile != profile::kName) {
    return CheckResult::unverifiable(
        fmt::format("the signer profile {} is not supported", validate::quoted(signature.profile)));
  }
  if (!is_detached_compact(signature.jws)) {
    return CheckResult::failed("the jws is not a detached compact serialization");
  }
  const auto& parsed = read_jws_header(signature.jws);
  if (!parsed) return CheckResult::failed("the jws header is invalid: " + parsed.error().text());
  const JwsHeader& header = *parsed;
  read_header = &header;
  if (header.alg != profile::kAlgorithm) {
    return CheckResult::failed(
        fmt::format("the jws algorithm {} is not {}", validate::quoted(header.alg), profile::kAlgorithm));
  }
  if (header.typ != required_typ(kind)) {
    return CheckResult::failed(
        fmt::format("the jws typ {} is not {}", validate::quoted(header.typ), validate::quoted(required_typ(kind))));
  }
  for (std::string_view member : profile::kKeyCarryingMembers) {
    if (header.members.contains(member)) {
      return CheckResult::failed(fmt::format("the jws header must not contain {}", validate::quoted(member)));
    }
  }
  if (!is_root_did_web(signature.signer)) return CheckResult::failed("the signer is not a root did:web DID");
  if (!profile::is_signer_key_id(header.kid, signature.signer)) {
    return CheckResult::failed(
        fmt::format("the jws kid {} is not the signer followed by a fragment", validate::quoted(header.kid)));
  }
  const auto issued = parse_rfc3339(signature.issued_at);
  if (!issued) return CheckResult::failed("issuedAt is not an RFC 3339 timestamp");
  if (*issued > context.now) return CheckResult::failed("issued in the future, at " + signature.issued_at.str());
  if (signature.expires_at) {
    const auto expires = parse_rfc3339(*signature.expires_at);
    if (!expires) return CheckResult::failed("expiresAt is not an RFC 3339 timestamp");
    if (*expires <= context.now) return CheckResult::failed("expired at " + signature.expires_at->str());
  }
  return std::nullopt;
}

using SignerKey = std::expected<signing::P256PublicKey, CheckResult>;

// The key that the DID document `document_bytes` gives for `kid` of `did`,
// or the check's failure.
SignerKey read_signer_key(std::string_view document_bytes, std::string_view did, std::string_view kid) {
  const auto document = signing::parse_json_strict(document_bytes);
  if (!document) return std::unexpected(failed_did_document_json(signing::TrustError::json(document.error())));
  const auto jwk = select_verification_key(*document, did, kid);
  if (!jwk) return std::unexpected(CheckResult::failed(jwk.error()));
  auto key = signing::parse_p256_jwk(*jwk);
  if (!key) return std::unexpected(failed_from_trust_error(key.error()));
  return std::move(*key);
}

// `read_signer_key`, remembered for the last document, DID and key id: the
// signatures of one catalog mostly name one signer, whose document would
// otherwise be read and whose key decoded once per signature.
const SignerKey& signer_key(const std::string& document_bytes, std::string_view did, std::string_view kid) {
  thread_local struct {
    std::string document, did, kid;
    std::optional<SignerKey> key;
  } last;
  if (!last.key || last.document != document_bytes || last.did != did || last.kid != kid) {
    last.key.reset();
    last.key.emplace(read_signer_key(document_bytes, did, kid));
    last.document = document_bytes;
    last.did = did;
    last.kid = kid;
  }
  return *last.key;
}

}  // namespace

CheckResult verify_jws_signature(const VerifyContext& context, const model::Signature& signature,
                                 SignedDocumentKind kind, const model::JsonValue& signed_object) {
  const JwsHeader* read_header = nullptr;
  if (auto refused = check_locally(context, signature, kind, read_header)) return std::move(*refused);
  const JwsHeader& header = *read_header;

  const auto document_url = did_web_document_url(signature.signer);
  if (!document_url) return CheckResult::failed("the signer is not a root did:web DID");
  auto document_bytes = context.fetcher.fetch(*document_url);
  if (!document_bytes) return unverifiable_did_fetch(std::move(document_bytes.error()));
  const auto& key = signer_key(*document_bytes, signature.signer, header.kid);
  if (!key) return key.error();
  const auto signing_input = signing::signing_input_of_value(signed_object);
  if (!signing_input) return failed_from_trust_error(signing_input.error());
  if (auto verified = signing::verify_detached_jws(signature.jws, header.members, *signing_input, *key); !verified) {
    return failed_from_trust_error(verified.error());
  }
  return CheckResult::verified();
}

std::expected<model::JsonValue, std::string> select_verification_key(const model::JsonValue& did_document,
                                                                     std::string_view did, std::string_view kid) {
  const model::JsonObject* document = did_document.if_object();
  if (document == nullptr || !string_member_is(*document, "id", did)) {
    return std::unexpected(fmt::format("the DID document id is not {}", validate::quoted(did)));
  }
  const model::JsonArray& assertion_methods = array_member(*document, "assertionMethod");

  std::vector<const model::JsonValue*> candidates =
      select_matching_methods(did, kid, array_member(*document, "verificationMethod"));
  std::ranges::copy(select_matching_methods(did, kid, assertion_methods), std::back_inserter(candidates));

  const bool authorized = std::ranges::any_of(assertion_methods, [&](const model::JsonValue& element) {
    if (const auto reference = element.if_string()) return reference_names(did, *reference, kid);
    return method_id_matches(did, kid, element);
  });
  if (!authorized) return std::unexpected(fmt::format("assertionMethod does not authorize {}", validate::quoted(kid)));
  if (candidates.size() != 1) {
    return std::unexpected(
        fmt::format("{} selects {} verification methods, not one", validate::quoted(kid), candidates.size()));
  }
  const model::JsonObject& method = candidates.front()->as_object();
  if (!string_member_is(method, "controller", did)) {
    return std::unexpected(fmt::format("the controller of {} is not {}", validate::quoted(kid), validate::quoted(did)));
  }
  const model::JsonValue* jwk = method.find("publicKeyJwk");
  if (jwk == nullptr) return std::unexpected(fmt::format("{} has no publicKeyJwk", validate::quoted(kid)));
  return *jwk;
}

bool method_id_matches(std::string_view did, std::string_view kid, const model::JsonValue& method) {
  const model::JsonObject* object = method.if_object();
  if (object == nullptr) return false;
  const model::JsonValue* id = object->find("id");
  return id != nullptr && id->is_string() && reference_names(did, id->as_string(), kid);
}

std::vector<const model::JsonValue*> select_matching_methods(std::string_view did, std::string_view kid,
                                                             const model::JsonArray& methods) {
  std::vector<const model::JsonValue*> matching;
  for (const model::JsonValue& method : methods) {
    if (method_id_matches(did, kid, method)) matching.push_back(&method);
  }
  return matching;
}

}  // namespace velmora::validate
