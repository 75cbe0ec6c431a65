#pragma once
// A JSON reader over a document held in memory that its caller steps and
// moves: for writers that turn a document into another text in one pass and
// read parts of it on several threads. Strings are checked for UTF-8; the
// errors are those of parse_json, positioned in the document.

#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>

#include "velmora/model/json_error.hpp"
#include "velmora/model/json_events.hpp"
#include "velmora/model/json_reader.hpp"

namespace velmora::model {

class JsonCursor {
 public:
  /// Reads `document` from byte offset `start` on, with `duplicates` for
  /// repeated member names. The bytes stay in place while the cursor lives.
  explicit JsonCursor(std::string_view document, DuplicateNames duplicates = DuplicateNames::LastWins,
                      std::size_t start = 0);
  ~JsonCursor();
  JsonCursor(const JsonCursor&) = delete;
  JsonCursor& operator=(const JsonCursor&) = delete;

  /// Reads one value at the cursor, reporting it to `handler`; fails with
  /// the first error. The handler may move the cursor (see move_to) when an
  /// array begins, past elements of that array it read by other means.
  std::expected<void, JsonError> read_events(JsonEventHandler& handler);

  /// A step of an array's element loop, inside the array: true at the next
  /// element (after its separator), false at the closing bracket, which it
  /// leaves unread. `first` is true before the first element and is cleared.
  std::expected<bool, JsonError> next_element(bool& first);

  /// Succeeds where only whitespace follows the cursor.
  std::expected<void, JsonError> end_document();

  /// The byte offset of the cursor in the document.
  std::size_t offset() const;
  /// Moves the cursor on to `offset`, past bytes read by other means.
  void move_to(std::size_t offset);

  /// The arrays and objects the cursor is in, as the nesting limit counts
  /// them. A cursor that begins inside a value is given the levels around
  /// its start; fails where that reaches kNestingLimit.
  std::size_t depth() const;
  std::expected<void, JsonError> set_depth(std::size_t levels);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::model
