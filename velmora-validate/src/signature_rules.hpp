#pragma once
// The form of one signature and of its JWS protected header, without
// cryptography.

#include <optional>

#include "validation_context.hpp"
#include "velmora/model/catalog.hpp"
#include "velmora/validate/jws_header.hpp"

namespace velmora::validate {

/// True when `alg` is "none" in any letter case.
bool is_none_algorithm(std::string_view alg);

/// Checks `signature`, whose path is the context's current path: required
/// members, the signer's URI form, the timestamps and their order, the
/// detached compact form and the header's alg, b64 and typ for `kind`.
/// Returns the decoded header when the jws is in detached form and its
/// header decodes; nothing otherwise.
std::optional<JwsHeader> validate_signature(ValidationContext& context, const model::Signature& signature,
                                            SignedDocumentKind kind);

}  // namespace velmora::validate
