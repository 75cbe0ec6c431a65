#pragma once
// Reading catalog documents: from text, from bytes, from an input stream.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/catalog.hpp"
#include "velmora/model/json_error.hpp"
#include "velmora/platform/io.hpp"

namespace velmora::model {

/// The error of the model's entry points and of loading a catalog.
struct ModelError {
  enum class Kind : unsigned char { Io, Json, Regex };
  Kind kind;
  /// The text of the wrapped error.
  std::string cause;

  static ModelError io(std::string text) { return ModelError{Kind::Io, std::move(text)}; }
  static ModelError json(const JsonError& e) { return ModelError{Kind::Json, e.text()}; }
  /// "I/O error: {}", "JSON error: {}" or "regex error: {}" with the cause.
  std::string text() const;
};

/// Reads one catalog document from text known to be valid UTF-8. The input
/// must be one JSON object with only JSON whitespace around it.
std::expected<Velmora, ModelError> parse_catalog_str(std::string_view text);

/// The same from text that lies in a read-only file mapping: the pages the
/// reader has passed are given back to the system as it goes, so that the
/// text and the catalog are not both held whole.
std::expected<Velmora, ModelError> parse_mapped_catalog_str(std::string_view text);

/// The same from bytes that may hold anything: every string is checked as UTF-8.
std::expected<Velmora, ModelError> parse_catalog_bytes(std::string_view bytes);

/// Reads a catalog document from bytes; returns the JSON error itself.
std::expected<Velmora, JsonError> load_catalog_from_slice(std::string_view bytes);

/// Reads a catalog document from an input stream up to its end; a failed
/// read gives an error with the I/O error's text and no position.
std::expected<Velmora, JsonError> load_catalog_from_reader(platform::InputStream& in);

/// Reads one record of type R as a whole document from bytes (every string
/// checked as UTF-8). Defined in record_text.hpp for records of other
/// libraries; the model's own records are ready here.
template <Record R>
std::expected<R, JsonError> parse_record(std::string_view bytes);

/// Reads one JSON object whose member values are all strings, from bytes
/// (every string checked as UTF-8); a name given twice keeps its later
/// value. Another value is "invalid type: {found}, expected a string".
std::expected<std::map<std::string, std::string>, JsonError> parse_string_map(std::string_view bytes);

/// Reads a blob given as a JSON array of integers from 0 to 255.
std::expected<std::vector<std::uint8_t>, JsonError> parse_blob_byte_list(std::string_view bytes);

}  // namespace velmora::model
