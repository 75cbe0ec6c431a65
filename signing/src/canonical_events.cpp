#include "canonical_events.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

#include "canonical_writer.hpp"
#include "ecmascript_number.hpp"
#include "velmora/platform/heap.hpp"

namespace velmora::signing::detail {

CanonicalEventWriter::CanonicalEventWriter(std::string_view document)
    : document_(document), raw_sink_(raw_), raw_writer_(raw_sink_, model::JsonLayout::Compact) {
  // The canonical text is about as long as the document.
  raw_.reserve(document.size() + 16);
  platform::advise_huge_pages(raw_.data(), raw_.capacity());
}

void CanonicalEventWriter::before_value() {
  if (depth_ == 0) return;
  Frame& f = frames_[depth_ - 1];
  if (f.object) return;  // separators come when the object is written in order
  if (!f.first) raw_.push_back(',');
  f.first = false;
}

CanonicalEventWriter::Frame& CanonicalEventWriter::push(bool object) {
  if (frames_.size() <= depth_) frames_.emplace_back();
  Frame& f = frames_[depth_++];
  f.object = object;
  f.first = true;
  f.names.clear();
  f.members.clear();
  return f;
}

void CanonicalEventWriter::quoted(std::string_view text) {
  // A string read straight out of the document had no escape there, so it
  // holds no quotation mark, reverse solidus or control character: nothing
  // that the canonical form escapes. Any other text goes through the writer.
  const std::less<const char*> before;
  if (!before(text.data(), document_.data()) && !before(document_.data() + document_.size(), text.data() + text.size())) {
    const std::size_t at = raw_.size();
    raw_.resize_and_overwrite(at + text.size() + 2, [&](char* p, std::size_t size) {
      p[at] = '"';
      std::memcpy(p + at + 1, text.data(), text.size());
      p[size - 1] = '"';
      return size;
    });
    return;
  }
  raw_writer_.string(text);
}

void CanonicalEventWriter::null_value() {
  before_value();
  raw_.append("null");
}

void CanonicalEventWriter::bool_value(bool b) {
  before_value();
  raw_.append(b ? "true" : "false");
}

void CanonicalEventWriter::number_value(const model::JsonValue& number) {
  before_value();
  char buf[kEcmaScriptNumberChars];
  // A number read from text is always finite.
  raw_.append(buf, canonical_number(number, buf));
}

void CanonicalEventWriter::string_value(std::string_view text) {
  before_value();
  quoted(text);
}

void CanonicalEventWriter::begin_array() {
  before_value();
  push(false);
  raw_.push_back('[');
}

void CanonicalEventWriter::end_array() {
  --depth_;
  raw_.push_back(']');
}

void CanonicalEventWriter::begin_object() {
  before_value();
  push(true).index = objects_.size();
  objects_.push_back(Object{raw_.size(), 0, 0, 0, 0});
  raw_.push_back('{');
}

void CanonicalEventWriter::member_name(std::string_view name) {
  Frame& f = frames_[depth_ - 1];
  f.members.push_back(Pending{f.names.size(), name.size(), raw_.size(), objects_.size()});
  f.names.append(name);
  quoted(name);
  raw_.push_back(':');
}

void CanonicalEventWriter::end_object() {
  Frame& f = frames_[--depth_];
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
  Object& object = objects_[f.index];
  object.first_member = members_.size();
  object.member_count = order_.size();
  if (!order_.empty()) separators_ += order_.size() - 1;
  // A member's text ends where the next one's begins, the last one's at "}".
  const std::size_t close = raw_.size();
  for (const std::size_t i : order_) {
    const Pending& m = f.members[i];
    members_.push_back(Member{m.begin, i + 1 < f.members.size() ? f.members[i + 1].begin : close, m.first_object});
  }
  raw_.push_back('}');
  object.end = raw_.size();
  object.after = objects_.size();
}

char* CanonicalEventWriter::write_range(char* o, std::size_t at, std::size_t end, std::size_t object) const {
  // The objects inside [at, end) are written in canonical order; the text
  // between them is copied as it stands.
  while (object < objects_.size() && objects_[object].begin < end) {
    const Object& inner = objects_[object];
    std::memcpy(o, raw_.data() + at, inner.begin - at);
    o = write_object(o + (inner.begin - at), inner);
    at = inner.end;
    object = inner.after;
  }
  std::memcpy(o, raw_.data() + at, end - at);
  return o + (end - at);
}

char* CanonicalEventWriter::write_object(char* o, const Object& object) const {
  // Nesting is bounded by the reader's depth limit.
  *o++ = '{';
  for (std::size_t k = 0; k < object.member_count; ++k) {
    const Member& m = members_[object.first_member + k];
    if (k > 0) *o++ = ',';
    o = write_range(o, m.begin, m.end, m.first_object);
  }
  *o++ = '}';
  return o;
}

std::string CanonicalEventWriter::take() {
  if (objects_.empty()) return std::move(raw_);
  std::string out;
  const std::size_t size = raw_.size() + separators_;
  out.reserve(size);
  platform::advise_huge_pages(out.data(), out.capacity());
  out.resize_and_overwrite(size, [&](char* p, std::size_t n) {
    write_range(p, 0, raw_.size(), 0);
    return n;
  });
  std::string().swap(raw_);
  return out;
}

}  // namespace velmora::signing::detail
