#pragma once
// The value builder: turns the reader's events into a JsonValue.

#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/model/json_value.hpp"

namespace velmora::model::detail {

/// Builds a JsonValue from the reader's events. Elements and members are
/// gathered in a buffer kept per nesting level and then moved into a
/// container of exactly their number: documents hold millions of small
/// containers, and growth slack would be a third of them.
class ValueBuilder {
 public:
  void clear() {
    depth_ = 0;
    result_ = JsonValue();
  }
  JsonValue take() { return std::move(result_); }

  void null_value() { put(JsonValue()); }
  void bool_value(bool b) { put(JsonValue(b)); }
  void number_value(JsonValue number, std::string_view) { put(std::move(number)); }
  void string_value(std::string_view text) { put(JsonValue(text)); }
  void begin_array() { push(false); }
  void end_array() { put(JsonValue(take_exact(frames_[--depth_].items))); }
  void begin_object() { push(true); }
  void member_name(std::string_view name) { frames_[depth_ - 1].pending = MemberName(name); }
  void end_object() {
    Frame& f = frames_[--depth_];
    JsonObject object = JsonObject::from_document_order(std::span<JsonMember>(f.members));
    f.members.clear();
    put(JsonValue(std::move(object)));
  }

 private:
  struct Frame {
    bool object = false;
    MemberName pending;
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;
  };

  void push(bool object) {
    if (frames_.size() <= depth_) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.object = object;
    f.items.clear();
    f.members.clear();
  }
  void put(JsonValue v) {
    if (depth_ == 0) {
      result_ = std::move(v);
      return;
    }
    Frame& f = frames_[depth_ - 1];
    if (f.object) {
      f.members.push_back(JsonMember{std::move(f.pending), std::move(v)});
    } else {
      f.items.push_back(std::move(v));
    }
  }
  static JsonArray take_exact(std::vector<JsonValue>& scratch) {
    JsonArray out(std::make_move_iterator(scratch.begin()), std::make_move_iterator(scratch.end()));
    scratch.clear();
    return out;
  }

  std::vector<Frame> frames_;  // kept between containers for their buffers
  std::size_t depth_ = 0;
  JsonValue result_;
};

}  // namespace velmora::model::detail
