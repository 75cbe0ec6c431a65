#include "velmora/signing/canonical_json.hpp"

#include "canonical_events.hpp"
#include "canonical_writer.hpp"
#include "velmora/model/json_events.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace velmora::signing {

namespace {

// Takes no note of a document's values: only whether the strict reader
// accepts it, and if not, its error.
class StrictVerdict final : public model::JsonEventHandler {
 public:
  void null_value() override {}
  void bool_value(bool) override {}
  void number_value(const model::JsonValue&, std::string_view) override {}
  void string_value(std::string_view) override {}
  void begin_array() override {}
  void end_array() override {}
  void begin_object() override {}
  void member_name(std::string_view) override {}
  void end_object() override {}
};

}  // namespace

std::expected<std::string, model::JsonError> canonical_bytes_of_value(const model::JsonValue& value) {
  return detail::canonical_bytes(value, nullptr, 128);
}

std::expected<std::string, TrustError> canonicalize(std::string text) {
  return detail::canonical_text(std::move(text), platform::kRunPolicy);
}

namespace detail {

std::expected<std::string, TrustError> canonical_text(std::string text, const platform::RunPolicy& runs) {
  // Written straight from the text's events, without building its value.
  CanonicalEventWriter writer(text, runs);
  auto read = writer.read();
  if (!read || writer.repeated_name()) {
    // The strict reader reads the text again for its verdict: the same
    // error at the same position as a strict read of the value.
    StrictVerdict verdict;
    auto strict = model::read_json_events(text, {model::Utf8::Validate, model::DuplicateNames::Refuse}, verdict);
    if (!strict) return std::unexpected(TrustError::json(std::move(strict.error())));
    if (!read) return std::unexpected(TrustError::json(std::move(read.error())));
  }
  return writer.take(std::move(text));
}

}  // namespace detail

}  // namespace velmora::signing
