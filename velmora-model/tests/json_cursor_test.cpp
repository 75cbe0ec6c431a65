// The stepped reader: its values and errors are those of parse_json, with
// the same positions, and it walks an array's elements from any element's
// start with the nesting levels around it counted.

#include "velmora/model/json_cursor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/model/json_reader.hpp"

namespace velmora::model {
namespace {

// Writes the events it receives as compact JSON, numbers as their literals
// and strings without escapes.
class Compact final : public JsonEventHandler {
 public:
  void null_value() override { value("null"); }
  void bool_value(bool b) override { value(b ? "true" : "false"); }
  void number_value(const JsonValue&, std::string_view literal) override { value(literal); }
  void string_value(std::string_view s) override { value("\"" + std::string(s) + "\""); }
  void begin_array() override {
    value("[");
    first_.push_back(true);
  }
  void end_array() override { close("]"); }
  void begin_object() override {
    value("{");
    first_.push_back(true);
  }
  void member_name(std::string_view name) override {
    if (!first_.back()) text += ',';
    first_.back() = true;  // the value takes no comma
    text += "\"" + std::string(name) + "\":";
  }
  void end_object() override { close("}"); }
  std::string text;

 private:
  void value(std::string_view v) {
    if (!first_.empty() && !first_.back()) text += ',';
    if (!first_.empty()) first_.back() = false;
    text += v;
  }
  void close(std::string_view bracket) {
    first_.pop_back();
    text += bracket;
  }
  std::vector<bool> first_;
};

// The document read whole by a cursor: its compact text, or the error.
std::string through_cursor(std::string_view document, DuplicateNames duplicates) {
  JsonCursor cursor(document, duplicates);
  Compact events;
  auto read = cursor.read_events(events);
  if (read) read = cursor.end_document();
  return read ? events.text : "error: " + read.error().text();
}

// "read" or parse_json's error.
std::string parse_json_outcome(std::string_view document, DuplicateNames duplicates) {
  auto value = parse_json(document, {Utf8::Validate, duplicates});
  return value ? "read" : "error: " + value.error().text();
}

TEST(JsonCursor, ReadsAndFailsAsTheReader) {
  const std::string deep = std::string(kNestingLimit, '[') + std::string(kNestingLimit, ']');
  const std::vector<std::string> documents = {
      R"({"b":[1,2.5,-3e2,"x\u00e9"],"a":{"c":null,"d":true}})",
      "[1,\n 2,\n ]",
      "{\"a\":1,\n\"a\":2}",
      "[\"\xff\"]",
      "[1] 2",
      "{\"a\" 1}",
      "",
      deep,
      deep.substr(1, deep.size() - 2),
  };
  for (const std::string& document : documents) {
    for (const DuplicateNames duplicates : {DuplicateNames::LastWins, DuplicateNames::Refuse}) {
      std::string outcome = through_cursor(document, duplicates);
      if (!outcome.starts_with("error: ")) outcome = "read";
      EXPECT_EQ(outcome, parse_json_outcome(document, duplicates)) << document;
    }
  }
  EXPECT_EQ(through_cursor(documents.front(), DuplicateNames::Refuse),
            "{\"b\":[1,2.5,-3e2,\"x\u00e9\"],\"a\":{\"c\":null,\"d\":true}}");
}

TEST(JsonCursor, StepsElementsFromAnyStartAndMoves) {
  const std::string document = R"({"list": [10, {"a": [1]}, "x" , 30]})";
  const std::size_t second = document.find('{', 1);
  JsonCursor cursor(document, DuplicateNames::LastWins, second);
  ASSERT_TRUE(cursor.set_depth(2));
  EXPECT_EQ(cursor.depth(), 2u);
  EXPECT_EQ(cursor.offset(), second);
  std::vector<std::string> elements;
  bool first = true;
  for (;;) {
    auto more = cursor.next_element(first);
    ASSERT_TRUE(more);
    if (!*more) break;
    Compact events;
    ASSERT_TRUE(cursor.read_events(events));
    elements.push_back(events.text);
  }
  EXPECT_EQ(elements, (std::vector<std::string>{R"({"a":[1]})", R"("x")", "30"}));
  EXPECT_EQ(cursor.offset(), document.rfind(']'));

  // Moved past the first element, the cursor goes on after it.
  JsonCursor moved(document, DuplicateNames::LastWins, document.find('[') + 1);
  ASSERT_TRUE(moved.set_depth(2));
  moved.move_to(document.find(','));
  first = false;
  ASSERT_EQ(moved.next_element(first), true);
  EXPECT_EQ(moved.offset(), second);

  // A separator where an element should be is the reader's error.
  JsonCursor wrong(document, DuplicateNames::LastWins, document.find('"', second + 8) + 1);
  first = false;
  const auto refused = wrong.next_element(first);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().line, 1u);

  // Levels past the nesting limit are refused.
  JsonCursor too_deep(document);
  EXPECT_FALSE(too_deep.set_depth(kNestingLimit));
}

}  // namespace
}  // namespace velmora::model
