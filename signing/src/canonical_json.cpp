#include "velmora/signing/canonical_json.hpp"

#include "canonical_writer.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace velmora::signing {

std::expected<std::string, model::JsonError> canonical_bytes_of_value(const model::JsonValue& value) {
  return detail::canonical_bytes(value, nullptr, 128);
}

std::expected<std::string, TrustError> canonicalize(std::string text) {
  // The canonical text is about as long as the text it comes from.
  const std::size_t expected_size = text.size() + 16;
  auto value = parse_json_strict_text(std::move(text));
  if (!value) return std::unexpected(std::move(value.error()));
  auto bytes = detail::canonical_bytes(*value, nullptr, expected_size);
  if (!bytes) return std::unexpected(TrustError::json(std::move(bytes.error())));
  return std::move(*bytes);
}

}  // namespace velmora::signing
