#include "velmora/signing/canonical_json.hpp"

#include "canonical_events.hpp"
#include "velmora/platform/heap.hpp"
#include "canonical_writer.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace velmora::signing {

std::expected<std::string, model::JsonError> canonical_bytes_of_value(const model::JsonValue& value) {
  return detail::canonical_bytes(value, nullptr, 128);
}

std::expected<std::string, TrustError> canonicalize(std::string text) {
  // Written straight from the text's events: the text is read as the strict
  // reader reads it (the same errors at the same positions), without
  // building its value. The canonical text is about as long as the text.
  std::string out;
  out.reserve(text.size() + 16);
  platform::advise_huge_pages(out.data(), out.capacity());
  detail::CanonicalEventWriter writer(out);
  auto read = model::read_json_events(text, {model::Utf8::Validate, model::DuplicateNames::Refuse}, writer);
  std::string().swap(text);
  if (!read) return std::unexpected(TrustError::json(std::move(read.error())));
  return out;
}

}  // namespace velmora::signing
