#include "canonical_events.hpp"

#include <algorithm>

#include "canonical_writer.hpp"
#include "ecmascript_number.hpp"
#include "velmora/platform/heap.hpp"

namespace velmora::signing::detail {

CanonicalEventWriter::CanonicalEventWriter(std::string& out)
    : out_(out),
      out_sink_(out),
      out_writer_(out_sink_, model::JsonLayout::Compact),
      assembled_sink_(assembled_),
      assembled_writer_(assembled_sink_, model::JsonLayout::Compact) {}

void CanonicalEventWriter::before_value() {
  if (depth_ == 0) return;
  Frame& f = frames_[depth_ - 1];
  if (f.object) return;  // separators come when the object is put in order
  if (!f.first) out_.push_back(',');
  f.first = false;
}

CanonicalEventWriter::Frame& CanonicalEventWriter::push(bool object) {
  if (frames_.size() <= depth_) frames_.emplace_back();
  Frame& f = frames_[depth_++];
  f.object = object;
  f.first = true;
  f.start = out_.size();
  f.names.clear();
  f.members.clear();
  return f;
}

void CanonicalEventWriter::null_value() {
  before_value();
  out_.append("null");
}

void CanonicalEventWriter::bool_value(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void CanonicalEventWriter::number_value(const model::JsonValue& number) {
  before_value();
  char buf[kEcmaScriptNumberChars];
  // A number read from text is always finite.
  out_.append(buf, canonical_number(number, buf));
}

void CanonicalEventWriter::string_value(std::string_view text) {
  before_value();
  out_writer_.string(text);
}

void CanonicalEventWriter::begin_array() {
  before_value();
  push(false);
  out_.push_back('[');
}

void CanonicalEventWriter::end_array() {
  --depth_;
  out_.push_back(']');
}

void CanonicalEventWriter::begin_object() {
  before_value();
  push(true);
}

void CanonicalEventWriter::member_name(std::string_view name) {
  Frame& f = frames_[depth_ - 1];
  if (!f.members.empty()) f.members.back().value_end = out_.size();
  f.members.push_back(Member{f.names.size(), name.size(), out_.size(), 0});
  f.names.append(name);
}

void CanonicalEventWriter::end_object() {
  Frame& f = frames_[--depth_];
  if (!f.members.empty()) f.members.back().value_end = out_.size();
  const auto name = [&](std::size_t i) {
    return std::string_view(f.names).substr(f.members[i].name_at, f.members[i].name_size);
  };
  order_.resize(f.members.size());
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  // Only names with a character beyond U+FFFF (lead byte 0xF0 and above) can
  // sort differently by UTF-16 code units than by bytes.
  const bool bytes_suffice = std::none_of(f.names.begin(), f.names.end(),
                                          [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
  if (bytes_suffice) {
    std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return name(a) < name(b); });
  } else {
    std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return utf16_less(name(a), name(b)); });
  }
  // The object's text, in canonical order, replaces its members' values.
  assembled_.clear();
  const std::size_t room = out_.size() - f.start + 2 * f.names.size() + 4 * f.members.size() + 2;
  if (room > assembled_.capacity()) {
    assembled_.reserve(room);
    platform::advise_huge_pages(assembled_.data(), assembled_.capacity());
  }
  assembled_.push_back('{');
  for (std::size_t k = 0; k < order_.size(); ++k) {
    const Member& m = f.members[order_[k]];
    if (k > 0) assembled_.push_back(',');
    assembled_writer_.string(name(order_[k]));
    assembled_.push_back(':');
    assembled_.append(out_, m.value_at, m.value_end - m.value_at);
  }
  assembled_.push_back('}');
  if (f.start == 0) {
    // The whole output: take the assembled text over instead of copying it.
    out_.swap(assembled_);
    assembled_.clear();
    assembled_.shrink_to_fit();
  } else {
    out_.resize(f.start);
    out_.append(assembled_);
  }
}

}  // namespace velmora::signing::detail
