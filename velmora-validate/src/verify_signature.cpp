// Before any header that brings std::quoted (<filesystem> does): quoted.hpp
// calls its own quoted() unqualified.
#include "quoted.hpp"
// The rest.
#include <fmt/format.h>

#include "method_index.hpp"
#include "signature_profile.hpp"
#include "velmora/signing/jwk.hpp"
#include "velmora/signing/jws.hpp"
#include "velmora/signing/signing_input.hpp"
#include "velmora/validate/did_web.hpp"
#include "velmora/validate/timestamp.hpp"
#include "velmora/validate/verify_signature.hpp"

namespace velmora::validate {
namespace {

// `parse_jws_header`, remembered for the last header segment on this thread:
// the signatures of one catalog mostly share one protected header (one
// signer, key and typ). Valid until the next call.
const std::expected<JwsHeader, JwsHeaderError>& read_jws_header(std::string_view jws) {
  // A one-slot cache per thread, keyed by the header segment: each thread keeps its own last
  // header, and a different segment replaces it.
  thread_local struct {
    std::string segment;
    std::optional<std::expected<JwsHeader, JwsHeaderError>> header;
  } last;
  // The header segment is the text before the first '.'. With no '.', the whole string is the key.
  const std::string_view segment = jws.substr(0, jws.find('.'));
  if (!last.header || last.segment != segment) {
    last.header.reset();
    last.header.emplace(parse_jws_header(jws));
    last.segment = segment;
  }
  // The returned reference points into the thread's slot. `check_locally` hands it on through
  // `read_header`, so the header must be used before another call on the same thread.
  return *last.header;
}

// The checks made before anything is fetched; a reason when one does not
// hold. `read_header` is set to the JWS's header once it is read.
std::optional<CheckResult> check_locally(const VerifyContext& context, const model::Signature& signature,
                                         SignedDocumentKind kind, const JwsHeader*& read_header) {
  // Checks run in a fixed order and stop at the first that does not hold. An unknown profile is
  // unverifiable, not failed, while every later problem is a failure.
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
  // Any header member that could carry a key is refused, so the verification key can only come
  // from the signer's DID document.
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
  // A signature issued exactly at the present passes; only a later issue time fails.
  if (*issued > context.now) return CheckResult::failed("issued in the future, at " + signature.issued_at.str());
  if (signature.expires_at) {
    const auto expires = parse_rfc3339(*signature.expires_at);
    if (!expires) return CheckResult::failed("expiresAt is not an RFC 3339 timestamp");
    // Expiry is exclusive: an expiresAt equal to the present already counts as expired, while one
    // second later still passes.
    if (*expires <= context.now) return CheckResult::failed("expired at " + signature.expires_at->str());
  }
  return std::nullopt;
}

}  // namespace

CheckResult verify_jws_signature(const VerifyContext& context, const model::Signature& signature,
                                 SignedDocumentKind kind, const model::JsonValue& signed_object) {
  const JwsHeader* read_header = nullptr;
  // Nothing is fetched unless every local check held, and only then is `read_header` set and safe
  // to dereference.
  if (auto refused = check_locally(context, signature, kind, read_header)) return std::move(*refused);
  const JwsHeader& header = *read_header;

  const auto document_url = did_web_document_url(signature.signer);
  // This repeats the root did:web condition on the conversion itself; a signer that cannot give a
  // document URL fails with the same message.
  if (!document_url) return CheckResult::failed("the signer is not a root did:web DID");
  const auto& key = context.did_documents.signer_key(context.fetcher, *document_url, signature.signer, header.kid);
  // The key lookup already yields a `CheckResult` as its error, for example an unverifiable DID
  // fetch, so it is returned as it stands.
  if (!key) return key.error();
  // The signing input is derived from the signed object's value, not from its original text.
  const auto signing_input = signing::signing_input_of_value(signed_object);
  if (!signing_input) return failed_from_trust_error(signing_input.error());
  if (auto verified = signing::verify_detached_jws(signature.jws, header.members, *signing_input, *key); !verified) {
    return failed_from_trust_error(verified.error());
  }
  return CheckResult::verified();
}

std::expected<model::JsonValue, std::string> select_verification_key(const model::JsonValue& did_document,
                                                                     std::string_view did, std::string_view kid) {
  // The key is chosen through a `MethodIndex` built over the DID document for `did`, and its
  // selection error is passed up unchanged.
  const auto jwk = MethodIndex(did_document, did).select(kid);
  if (!jwk) return std::unexpected(jwk.error());
  return **jwk;
}

bool method_id_matches(std::string_view did, std::string_view kid, const model::JsonValue& method) {
  const auto id = method_id(method);
  // Both sides are reduced with the DID, by `kid_key` and `reference_key`, before they are
  // compared. A method whose id cannot be read never matches.
  return id && kid_key(did, kid) == reference_key(did, *id);
}

std::vector<const model::JsonValue*> select_matching_methods(std::string_view did, std::string_view kid,
                                                             const model::JsonArray& methods) {
  std::vector<const model::JsonValue*> matching;
  for (const model::JsonValue& method : methods) {
    // Every matching method is kept, not just the first, so a caller can see when a kid matches
    // more than one.
    if (method_id_matches(did, kid, method)) matching.push_back(&method);
  }
  return matching;
}

}  // namespace velmora::validate
