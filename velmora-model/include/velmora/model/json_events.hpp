#pragma once
// Reading a JSON document as a sequence of events, without building values:
// for consumers that turn a large document into something else in one pass.

#include <expected>
#include <string_view>

#include "velmora/model/json_error.hpp"
#include "velmora/model/json_reader.hpp"
#include "velmora/model/json_value.hpp"

namespace velmora::model {

/// Receives a document's values in document order. Strings and names are
/// valid only during the call.
class JsonEventHandler {
 public:
  virtual ~JsonEventHandler() = default;
  virtual void null_value() = 0;
  virtual void bool_value(bool b) = 0;
  /// A number, in the form its literal fixes (unsigned, signed or double),
  /// and its literal as the document writes it.
  virtual void number_value(const JsonValue& number, std::string_view literal) = 0;
  virtual void string_value(std::string_view text) = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void begin_object() = 0;
  /// A member's name; its value follows.
  virtual void member_name(std::string_view name) = 0;
  virtual void end_object() = 0;
};

/// Reads `bytes` as one JSON document exactly as parse_json does with the
/// same options, with the same errors at the same positions, reporting its
/// values to `handler` instead of building them. After an error the events
/// already reported describe a partial document.
std::expected<void, JsonError> read_json_events(std::string_view bytes, JsonReadOptions options,
                                                JsonEventHandler& handler);

}  // namespace velmora::model
