// A record declared outside the model, read from text by its member table:
// required members, and the member kinds that packaged entries carry
// (publisher, extensions, tags).

#include "velmora/model/record_text.hpp"

#include <gtest/gtest.h>

#include "velmora/model/record_writer.hpp"
#include "velmora/model/value_reader.hpp"

namespace velmora::model::test {

// Gives a record declared outside the model a member table, reads it from text with parse_record,
// and compares the result with an expected string through read: the compact JSON written back, or
// the error with its line and column. The cases cover a required member, null and absent members,
// malformed or wrongly typed lists and maps, bytes that are not UTF-8, a repeated name, and the
// missing member read from a value tree, where the error has no position.
struct PackagedEntry {
  std::string identifier;
  std::optional<Publisher> publisher;
  std::vector<std::string> tags;
  std::optional<JsonObject> extensions;
  JsonObject unknown_members;
};

}  // namespace velmora::model::test

template <>
struct velmora::model::RecordTable<velmora::model::test::PackagedEntry> {
  using E = velmora::model::test::PackagedEntry;
  static constexpr std::string_view kExpecting = "struct PackagedEntry";
  // Members are written in this order, as the first case shows. The trailing true on identifier
  // makes it required, since its absence is refused. tags under WriteRule::Always is written as []
  // even when the input leaves it out.
  static constexpr auto kMembers = std::tuple{
      Member<E, std::string>{"identifier", &E::identifier, WriteRule::Deduced, true},
      Member<E, std::optional<Publisher>>{"publisher", &E::publisher},
      Member<E, std::vector<std::string>>{"tags", &E::tags, WriteRule::Always},
      Member<E, std::optional<JsonObject>>{"extensions", &E::extensions},
  };
};

namespace velmora::model::test {
namespace {

std::string read(std::string_view text) {
  auto r = parse_record<PackagedEntry>(text);
  if (!r) return "error: " + r.error().text();
  return record_to_json(*r, JsonLayout::Compact);
}

TEST(RecordText, RequiredMembersAndEntryMembers) {
  EXPECT_EQ(read(R"({"identifier":"i","publisher":null,"extensions":{"a":1,"a":{"b":2}},"x":1})"),
            R"({"identifier":"i","tags":[],"extensions":{"a":{"b":2}},"x":1})");
  // A missing required member is reported at the closing brace. That is column 14 in this
  // 14-character text and column 11 in the next, whose newline comes after the brace.
  EXPECT_EQ(read(R"({"tags":["a"]})"), "error: missing field `identifier` at line 1 column 14");
  EXPECT_EQ(read("{\"tags\":[]}\n"), "error: missing field `identifier` at line 1 column 11");
  EXPECT_EQ(read(R"({"identifier":"i","tags":["a",]})"), "error: trailing comma at line 1 column 31");
  EXPECT_EQ(read(R"({"identifier":"i","tags":["a" "b"]})"), "error: expected `,` or `]` at line 1 column 31");
  EXPECT_EQ(read(R"({"identifier":"i","tags":[1]})"),
            "error: invalid type: integer `1`, expected a string at line 1 column 27");
  EXPECT_EQ(read(R"({"identifier":"i","extensions":5})"),
            "error: invalid type: integer `5`, expected a map at line 1 column 32");
  EXPECT_EQ(read("{\"identifier\":\"i\",\"publisher\":{\"displayName\":\"a\xFF\"}}"),
            "error: invalid unicode code point at line 1 column 48");
  // Column 30 is the end of the second "identifier" name, so the repeat is refused before its
  // value is looked at.
  EXPECT_EQ(read(R"({"identifier":"i","identifier":"j"})"), "error: duplicate field `identifier` at line 1 column 30");

  auto from_value = read_record_from_value<PackagedEntry>(JsonValue(JsonObject{}));
  ASSERT_FALSE(from_value.has_value());
  EXPECT_EQ(from_value.error().text(), "missing field `identifier`");
}

}  // namespace
}  // namespace velmora::model::test
