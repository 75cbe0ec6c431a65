#pragma once
// Whether one detached ES256 JWS signature holds against the key that its
// signer publishes in a did:web DID document.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/catalog.hpp"
#include "velmora/model/json_value.hpp"
#include "velmora/validate/jws_header.hpp"
#include "velmora/validate/verify_check.hpp"

namespace velmora::validate {

/// Checks `signature` over `signed_object`, the raw JSON of the catalog or
/// trust manifest that carries it: the "did-web-v1" profile, the detached
/// form and header of the JWS (ES256, the kind's typ, no key-carrying
/// members, a kid naming a fragment of the signer), a root did:web signer,
/// the validity period against `context.now`, then the signer's DID document
/// (`context.did_documents`, which fetches it through `context.fetcher` once
/// in the run), the one key it authorizes for assertions, and the signature
/// over the signing input. `Unverifiable` for another profile and for a DID
/// document that cannot be fetched; `Failed` with the reason of the first
/// other check that does not hold; `Verified` otherwise. The DID document is
/// asked for only when every local check has passed.
CheckResult verify_jws_signature(const VerifyContext& context, const model::Signature& signature,
                                 SignedDocumentKind kind, const model::JsonValue& signed_object);

/// A copy of the "publicKeyJwk" of the one verification method of
/// `did_document` that `kid` names and that "assertionMethod" authorizes.
/// Fails with a reason when the document's id is not `did`, when
/// "assertionMethod" does not authorize `kid`, when not exactly one method
/// (listed or embedded) carries that id, when the method's controller is not
/// `did`, or when it has no "publicKeyJwk".
std::expected<model::JsonValue, std::string> select_verification_key(const model::JsonValue& did_document,
                                                                     std::string_view did, std::string_view kid);

/// True when `method` is an object whose string "id" names `kid`: the id
/// itself, or `did` followed by an id that begins with "#".
bool method_id_matches(std::string_view did, std::string_view kid, const model::JsonValue& method);

/// The elements of `methods` whose id names `kid` (`method_id_matches`), in order.
std::vector<const model::JsonValue*> select_matching_methods(std::string_view did, std::string_view kid,
                                                             const model::JsonArray& methods);

}  // namespace velmora::validate
