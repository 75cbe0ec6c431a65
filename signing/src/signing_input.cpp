/*
 * The signing input is the canonical bytes of a JSON value without its top-level
 * "additionalSignatures" and without "jws" inside a top-level "signature" object.
 * strip_signature_members removes the same two members in place.
 */
#include "velmora/signing/signing_input.hpp"

#include "canonical_writer.hpp"

namespace velmora::signing {

namespace {

constexpr std::string_view kAdditionalSignatures = "additionalSignatures";
constexpr std::string_view kSignature = "signature";
constexpr std::string_view kJws = "jws";

constexpr detail::Omission kSignatureJws{kJws};
constexpr detail::Omission kSignatureMembers{kAdditionalSignatures, kSignature, &kSignatureJws};

}  // namespace

// A value that is not an object is left as it is, and so is a "signature" member that is not an
// object; erasing an absent name changes nothing.
void strip_signature_members(model::JsonValue& value) {
  model::JsonObject* object = value.if_object();
  if (!object) return;
  object->erase(kAdditionalSignatures);
  if (model::JsonValue* signature = object->find(kSignature)) {
    if (model::JsonObject* fields = signature->if_object()) fields->erase(kJws);
  }
}

std::expected<std::string, TrustError> signing_input_of_value(const model::JsonValue& value) {
  // Written from `value` itself, leaving the two members out as it goes,
  // rather than from a stripped copy.
  auto bytes = detail::canonical_bytes(value, &kSignatureMembers, 128);
  // A failure to write canonical JSON comes back as a TrustError of kind Json.
  if (!bytes) return std::unexpected(TrustError::json(std::move(bytes.error())));
  return std::move(*bytes);
}

}  // namespace velmora::signing
