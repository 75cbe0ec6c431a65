#include "velmora/signing/canonical_json.hpp"

#include "canonical_events.hpp"
#include "canonical_writer.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace velmora::signing {

std::expected<std::string, model::JsonError> canonical_bytes_of_value(const model::JsonValue& value) {
  return detail::canonical_bytes(value, nullptr, 128);
}

std::expected<std::string, TrustError> canonicalize(std::string text) {
  // Written straight from the text's events: the text is read as the strict
  // reader reads it (the same errors at the same positions), without
  // building its value.
  detail::CanonicalEventWriter writer(text);
  auto read = model::read_json_events(text, {model::Utf8::Validate, model::DuplicateNames::Refuse}, writer);
  std::string().swap(text);
  if (!read) return std::unexpected(TrustError::json(std::move(read.error())));
  return writer.take();
}

}  // namespace velmora::signing
