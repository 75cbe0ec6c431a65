#pragma once
// The canonical form (RFC 8785) written straight from the events of a JSON
// text, without building its value. Values are gathered once, in document
// order, in one buffer; each object keeps its members' places in that buffer
// in canonical order; the canonical text is then copied out of the buffer in
// one pass, however deep the objects nest.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/json_events.hpp"
#include "velmora/model/json_writer.hpp"

namespace velmora::signing::detail {

class CanonicalEventWriter final : public model::JsonEventHandler {
 public:
  /// For the events of `document`, whose bytes stay in place while it is read.
  explicit CanonicalEventWriter(std::string_view document);

  void null_value() override;
  void bool_value(bool b) override;
  void number_value(const model::JsonValue& number) override;
  void string_value(std::string_view text) override;
  void begin_array() override;
  void end_array() override;
  void begin_object() override;
  void member_name(std::string_view name) override;
  void end_object() override;

  /// The canonical text of the document read to its end.
  std::string take();

 private:
  // A member's text in the buffer: its name, the colon and its value.
  struct Member {
    std::size_t begin;
    std::size_t end;
    std::size_t first_object;  // the first object that can lie inside its value
  };
  // An object's text in the buffer, from its "{" to just after its "}"
  // (members in document order, without separators).
  struct Object {
    std::size_t begin;
    std::size_t end;
    std::size_t first_member;  // in members_, in canonical order
    std::size_t member_count;
    std::size_t after;  // the first object after its own nested ones
  };
  struct Pending {
    std::size_t name_at;  // in the frame's names
    std::size_t name_size;
    std::size_t begin;
    std::size_t first_object;
  };
  struct Frame {
    bool object = false;
    bool first = true;
    std::size_t index = 0;  // of the object in objects_
    std::string names;
    std::vector<Pending> members;
  };

  void before_value();
  Frame& push(bool object);
  void quoted(std::string_view text);
  char* write_range(char* o, std::size_t at, std::size_t end, std::size_t object) const;
  char* write_object(char* o, const Object& object) const;

  std::string_view document_;
  std::string raw_;
  model::JsonOutput raw_sink_;
  model::JsonWriter raw_writer_;
  std::vector<Member> members_;
  std::vector<Object> objects_;  // in the order they begin
  std::size_t separators_ = 0;  // commas between members, not in the buffer
  std::vector<Frame> frames_;  // kept between containers for their buffers
  std::size_t depth_ = 0;
  std::vector<std::size_t> order_;
};

}  // namespace velmora::signing::detail
