#pragma once
// The trust rules of one entry: its digest, each of its trust manifests, and
// the digest that a signed manifest requires.

#include "validation_context.hpp"
#include "velmora/model/catalog.hpp"

namespace velmora::validate {

/// Checks the trust material of `entry`, whose path is the context's current
/// path; raises the signer-profile and time-window warnings of signed
/// did-web-v1 manifests against the context's present.
void validate_trust_manifest(ValidationContext& context, const model::CatalogEntry& entry);

}  // namespace velmora::validate
