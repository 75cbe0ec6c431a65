/*
 * Parses a whole JSON document from a byte slice or a stream into a JsonValue, or feeds a slice to
 * an event handler. read_document parses one value and then requires the document to end, so
 * trailing bytes fail. A thrown Failure is turned into a positioned JsonError.
 */
#include "velmora/model/json_reader.hpp"

#include "velmora/model/detail/json_parser.hpp"
#include "velmora/model/json_events.hpp"

namespace velmora::model {

namespace {

template <class Source, bool kValidate>
std::expected<JsonValue, JsonError> read_document(Source& source, DuplicateNames duplicates) {
  detail::Parser<Source, kValidate> parser(source, duplicates);
  try {
    JsonValue value = parser.parse_value();
    parser.end_document();
    return value;
  } catch (const detail::Failure& f) {
    return std::unexpected(parser.to_error(f));
  }
}

}  // namespace

std::expected<JsonValue, JsonError> parse_json(std::string_view bytes, JsonReadOptions options) {
  detail::SliceSource source(bytes);
  // UTF-8 validation is a template parameter, so the choice is made once here and not per byte.
  if (options.utf8 == Utf8::Validate) return read_document<detail::SliceSource, true>(source, options.duplicates);
  return read_document<detail::SliceSource, false>(source, options.duplicates);
}

std::expected<JsonValue, JsonError> parse_json(platform::InputStream& in, DuplicateNames duplicates) {
  detail::StreamSource source(in);
  // Stream input is always validated.
  return read_document<detail::StreamSource, true>(source, duplicates);
}

std::expected<void, JsonError> read_json_events(std::string_view bytes, JsonReadOptions options,
                                                JsonEventHandler& handler) {
  return detail::read_events(bytes, options, handler);
}

}  // namespace velmora::model
