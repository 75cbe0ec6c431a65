#pragma once
// The canonical form (RFC 8785) written straight from the events of a JSON
// text, without building its value: each object's members are gathered in
// the output, then put in the canonical order in place.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/json_events.hpp"
#include "velmora/model/json_writer.hpp"

namespace velmora::signing::detail {

class CanonicalEventWriter final : public model::JsonEventHandler {
 public:
  /// Appends to `out`.
  explicit CanonicalEventWriter(std::string& out);

  void null_value() override;
  void bool_value(bool b) override;
  void number_value(const model::JsonValue& number) override;
  void string_value(std::string_view text) override;
  void begin_array() override;
  void end_array() override;
  void begin_object() override;
  void member_name(std::string_view name) override;
  void end_object() override;

 private:
  struct Member {
    std::size_t name_at;  // in the frame's names
    std::size_t name_size;
    std::size_t value_at;  // in the output
    std::size_t value_end;
  };
  struct Frame {
    bool object = false;
    bool first = true;
    std::size_t start = 0;  // where the container's text begins in the output
    std::string names;
    std::vector<Member> members;
  };

  void before_value();
  Frame& push(bool object);

  std::string& out_;
  model::JsonOutput out_sink_;
  model::JsonWriter out_writer_;
  std::string assembled_;
  model::JsonOutput assembled_sink_;
  model::JsonWriter assembled_writer_;
  std::vector<Frame> frames_;  // kept between containers for their buffers
  std::size_t depth_ = 0;
  std::vector<std::size_t> order_;
};

}  // namespace velmora::signing::detail
