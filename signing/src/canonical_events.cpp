#include "canonical_events.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "canonical_writer.hpp"
#include "ecmascript_number.hpp"
#include "velmora/model/run_chain.hpp"
#include "velmora/platform/helper_threads.hpp"
#include "velmora/platform/run_policy.hpp"

namespace velmora::signing::detail {

namespace {

// The bytes of `x` that are lead bytes of characters beyond U+FFFF (0xF0
// and above), as their high bits.
constexpr std::uint64_t beyond_bmp_leads(std::uint64_t x) {
  return x & (x << 1) & (x << 2) & (x << 3) & 0x8080808080808080ull;
}

std::uint64_t load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// Whether `s`, of eight bytes or more, holds a lead byte of a character
// beyond U+FFFF.
bool has_beyond_bmp(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    if (beyond_bmp_leads(load8(s.data() + i)) != 0) return true;
  }
  return i < s.size() && beyond_bmp_leads(load8(s.data() + s.size() - 8)) != 0;
}

// The first eight bytes of `s` as a big-endian number, zeros after its end;
// `readable` bytes can be read from s.data() on.
std::uint64_t prefix_of(std::string_view s, std::size_t readable) {
  std::uint64_t x = 0;
  if (readable >= 8) {
    x = load8(s.data());
  } else {
    std::memcpy(&x, s.data(), std::min<std::size_t>(s.size(), 8));
  }
  if constexpr (std::endian::native == std::endian::little) x = std::byteswap(x);
  if (s.size() < 8) x = s.empty() ? 0 : x & (~std::uint64_t{0} << (64 - 8 * s.size()));
  return x;
}

}  // namespace

CanonicalEventWriter::CanonicalEventWriter(std::string_view document, const platform::RunPolicy& runs)
    // The canonical text is about as long as the document.
    : CanonicalEventWriter(document, runs, document.size()) {}

CanonicalEventWriter::CanonicalEventWriter(std::string_view document, const platform::RunPolicy& runs,
                                           std::size_t expected_size)
    : runs_(runs), document_(document), raw_sink_(raw_), raw_writer_(raw_sink_, model::JsonLayout::Compact) {
  grow(expected_size + 16);
}

void CanonicalEventWriter::grow(std::size_t n) {
  const std::size_t want = std::max(used_ + n, 2 * raw_.size());
  raw_.resize(used_);
  raw_.reserve(want);
  raw_.resize_and_overwrite(raw_.capacity(), [](char*, std::size_t size) { return size; });
}

void CanonicalEventWriter::put(std::string_view s) {
  std::memcpy(room(s.size()), s.data(), s.size());
  used_ += s.size();
}

void CanonicalEventWriter::before_value() {
  if (depth_ == 0) return;
  Frame& f = frames_[depth_ - 1];
  if (f.object) return;  // an object's separators come before its names
  if (!f.first) put(',');
  f.first = false;
}

CanonicalEventWriter::Frame& CanonicalEventWriter::push(bool object) {
  if (frames_.size() <= depth_) frames_.emplace_back();
  Frame& f = frames_[depth_++];
  f.object = object;
  f.first = true;
  f.beyond_bmp = false;
  f.names.clear();
  f.members.clear();
  return f;
}

std::size_t CanonicalEventWriter::readable_in_document(std::string_view text) const {
  const std::less<const char*> before;
  const char* const end = document_.data() + document_.size();
  if (before(text.data(), document_.data()) || before(end, text.data() + text.size())) return 0;
  return static_cast<std::size_t>(end - text.data());
}

void CanonicalEventWriter::quoted(std::string_view text, bool name, std::size_t readable) {
  // A string read straight out of the document had no escape there, so it
  // holds no quotation mark, reverse solidus or control character: nothing
  // that the canonical form escapes. Any other text goes through the writer.
  if (readable != 0) {
    // Short texts are copied as 32 bytes where the document and the buffer
    // have them; what follows the text is written over.
    char* o = room(text.size() + 35);
    *o++ = '"';
    if (text.size() <= 32 && readable >= 32) {
      std::memcpy(o, text.data(), 32);
    } else {
      std::memcpy(o, text.data(), text.size());
    }
    o += text.size();
    *o++ = '"';
    if (name) *o++ = ':';
    used_ = static_cast<std::size_t>(o - raw_.data());
    return;
  }
  const std::size_t capacity = raw_.size();
  raw_.resize(used_);
  raw_writer_.string(text);
  if (name) raw_.push_back(':');
  used_ = raw_.size();
  raw_.resize_and_overwrite(std::max(capacity, raw_.capacity()), [](char*, std::size_t size) { return size; });
}

void CanonicalEventWriter::null_value() {
  before_value();
  put("null");
}

void CanonicalEventWriter::bool_value(bool b) {
  before_value();
  put(b ? std::string_view("true") : std::string_view("false"));
}

void CanonicalEventWriter::number_value(const model::JsonValue& number, std::string_view literal) {
  before_value();
  if (is_ecmascript_form(literal)) {
    put(literal);
    return;
  }
  // A number read from text is always finite.
  used_ += canonical_number(number, room(kEcmaScriptNumberChars));
}

void CanonicalEventWriter::string_value(std::string_view text) {
  before_value();
  quoted(text, false, readable_in_document(text));
}

void CanonicalEventWriter::begin_array() {
  before_value();
  push(false);
  put('[');
  if (reader_ != nullptr) elements_in_runs();
}

void CanonicalEventWriter::end_array() {
  --depth_;
  put(']');
}

void CanonicalEventWriter::begin_object() {
  before_value();
  push(true).index = objects_.size();
  objects_.push_back(Object{used_, 0, 0, 0, 0});
  put('{');
}

void CanonicalEventWriter::member_name(std::string_view name) {
  Frame& f = frames_[depth_ - 1];
  if (!f.members.empty()) put(',');
  const std::size_t readable = readable_in_document(name);
  const std::uint64_t prefix = prefix_of(name, readable);
  // A name in the document stays there while it is read; any other is copied.
  if (readable != 0) {
    f.members.push_back(Pending{name.data(), 0, name.size(), used_, objects_.size(), prefix});
  } else {
    f.members.push_back(Pending{nullptr, f.names.size(), name.size(), used_, objects_.size(), prefix});
    f.names.append(name);
  }
  if (!f.beyond_bmp) f.beyond_bmp = name.size() <= 8 ? beyond_bmp_leads(prefix) != 0 : has_beyond_bmp(name);
  quoted(name, true, readable);
}

void CanonicalEventWriter::end_object() {
  Frame& f = frames_[--depth_];
  const auto name = [&](std::size_t i) {
    const Pending& m = f.members[i];
    return m.name != nullptr ? std::string_view(m.name, m.name_size)
                             : std::string_view(f.names).substr(m.name_at, m.name_size);
  };
  order_.resize(f.members.size());
  // Only names with a character beyond U+FFFF can sort differently by UTF-16
  // code units than by bytes.
  if (!f.beyond_bmp) {
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = SortKey{f.members[i].prefix, i};
    std::sort(order_.begin(), order_.end(), [&](const SortKey& a, const SortKey& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return name(a.member) < name(b.member);
    });
  } else {
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = SortKey{0, i};
    std::sort(order_.begin(), order_.end(),
              [&](const SortKey& a, const SortKey& b) { return utf16_less(name(a.member), name(b.member)); });
  }
  // A member's text ends before the separator in front of the next one, the
  // last one's at "}".
  const std::size_t close = used_;
  const auto member_end = [&](std::size_t i) { return i + 1 < f.members.size() ? f.members[i + 1].begin - 1 : close; };
  // Equal names lie next to each other once in order.
  for (std::size_t k = 1; k < order_.size() && !repeated_name_; ++k) {
    repeated_name_ = order_[k - 1].prefix == order_[k].prefix && name(order_[k - 1].member) == name(order_[k].member);
  }
  bool in_order = true;
  for (std::size_t k = 0; k < order_.size(); ++k) in_order = in_order && order_[k].member == k;
  if (close - objects_[f.index].begin <= kInPlace && objects_.size() == f.index + 1) {
    // Every object inside is small too and already in place, and no run's
    // text lies inside: this one is the last in objects_.
    objects_.pop_back();
    if (!in_order) {
      const std::size_t base = f.members.front().begin;
      scratch_.assign(raw_.data() + base, close - base);
      char* o = raw_.data() + base;
      for (std::size_t k = 0; k < order_.size(); ++k) {
        const std::size_t i = order_[k].member;
        if (k > 0) *o++ = ',';
        const std::size_t size = member_end(i) - f.members[i].begin;
        std::memcpy(o, scratch_.data() + (f.members[i].begin - base), size);
        o += size;
      }
    }
    put('}');
    return;
  }
  Object& object = objects_[f.index];
  object.first_member = members_.size();
  object.member_count = order_.size();
  if (!in_order) reordered_ = true;
  for (const SortKey& k : order_) {
    const Pending& m = f.members[k.member];
    members_.push_back(Member{m.begin, member_end(k.member), m.first_object});
  }
  put('}');
  object.end = used_;
  object.after = objects_.size();
}

template <class Put>
void CanonicalEventWriter::write_range(const Put& put, std::size_t at, std::size_t end, std::size_t object) const {
  // The objects inside [at, end) are written in canonical order; the text
  // between them is copied as it stands.
  while (object < objects_.size() && objects_[object].begin < end) {
    const Object& inner = objects_[object];
    put(raw_.data() + at, inner.begin - at);
    write_object(put, inner);
    at = inner.end;
    object = inner.after;
  }
  put(raw_.data() + at, end - at);
}

template <class Put>
void CanonicalEventWriter::write_object(const Put& put, const Object& object) const {
  if (object.text != kNoText) {
    const std::string& text = texts_[object.text];
    put(text.data() + 1, text.size() - 1);
    return;
  }
  // Nesting is bounded by the reader's depth limit.
  put("{", 1);
  for (std::size_t k = 0; k < object.member_count; ++k) {
    const Member& m = members_[object.first_member + k];
    if (k > 0) put(",", 1);
    write_range(put, m.begin, m.end, m.first_object);
  }
  put("}", 1);
}

namespace {

// A run of a large array's elements: "[" and their canonical text.
struct ElementRun : model::RunEnd {
  std::string text;
};

}  // namespace

void CanonicalEventWriter::elements_in_runs() {
  // The array itself is the innermost level.
  if (depth_ - 1 > runs_.deepest || run_attempts_ >= runs_.attempts) return;
  const std::size_t open = reader_->offset();
  const std::size_t run_count = runs_.runs_for(document_.size() - open);
  if (run_count == 0) return;
  ++run_attempts_;
  const auto* const begin = reinterpret_cast<const std::uint8_t*>(document_.data());
  const std::vector<const std::uint8_t*> starts = model::guess_element_run_starts(document_, begin + open, run_count);
  if (starts.size() < 2) return;

  const std::size_t levels = depth_;
  const std::uint8_t* const end = begin + document_.size();
  // A run read on any thread: "[" and its elements' canonical text.
  const auto read_run = [&](const std::uint8_t* start, const std::uint8_t* limit, const std::uint8_t* stop) {
    ElementRun run;
    try {
      Reader reader(document_.substr(0, static_cast<std::size_t>(stop - begin)), model::DuplicateNames::LastWins,
                    static_cast<std::size_t>(start - begin));
      if (!reader.set_depth(levels)) return run;
      const auto size = static_cast<std::size_t>(limit - start);
      // The run starts no more runs.
      CanonicalEventWriter writer(document_, kNoRuns, size + size / 8);
      writer.begin_array();
      const std::size_t limit_at = static_cast<std::size_t>(limit - begin);
      for (bool first = true;;) {
        const bool at_start = first;
        const auto element = reader.next_element(first);
        if (!element) return run;
        if (!*element) {
          run.closed = true;
          break;
        }
        if (!at_start && reader.offset() >= limit_at) break;
        if (!reader.read_events(writer)) return run;
      }
      run.end = begin + reader.offset();
      // A repeated name fails the run: the one-thread path gives its error.
      run.read = !writer.repeated_name();
      if (run.read) run.text = writer.take(std::string());
    } catch (...) {
      // A run that begins at a wrong guess may meet anything; one that
      // matters is read again on the calling thread, with its error.
      run.read = false;
    }
    return run;
  };
  std::vector<ElementRun> chain = model::chain_runs(starts, end, runs_.threads, read_run);
  if (chain.empty()) return;
  // Each run's text is put in its place by the final pass, with a comma
  // between two.
  for (std::size_t k = 0; k < chain.size(); ++k) {
    if (k > 0) put(',');
    objects_.push_back(Object{used_, used_, 0, 0, objects_.size() + 1, texts_.size()});
    texts_.push_back(std::move(chain[k].text));
  }
  reordered_ = true;
  frames_[depth_ - 1].first = false;
  reader_->move_to(static_cast<std::size_t>(chain.back().end - begin));
}

std::expected<void, model::JsonError> CanonicalEventWriter::read() {
  // Repeated names are not looked for while reading: they are found as each
  // object is put in order.
  Reader reader(document_, model::DuplicateNames::LastWins);
  reader_ = &reader;
  auto read = reader.read_events(*this);
  if (read) read = reader.end_document();
  reader_ = nullptr;
  return read;
}

std::string CanonicalEventWriter::take(std::string&& spare) {
  raw_.resize(used_);
  // Every separator is in the buffer already: only the order can differ.
  if (!reordered_) return std::move(raw_);
  std::size_t size = used_;
  for (const std::string& text : texts_) size += text.size() - 1;
  std::string out = std::move(spare);
  if (out.capacity() < size) {
    std::string().swap(out);
    out.reserve(size);
  }
  out.resize_and_overwrite(size, [&](char* o, std::size_t n) {
    if (size < runs_.runs_from / 2) {
      write_range([&](const char* p, std::size_t k) { o = static_cast<char*>(std::memcpy(o, p, k)) + k; }, 0, used_, 0);
      return n;
    }
    // A large text is copied in parts on helper threads, from the list of
    // its pieces and where each one begins.
    std::vector<std::pair<const char*, std::size_t>> pieces;
    std::vector<std::size_t> starts{0};
    write_range(
        [&](const char* p, std::size_t k) {
          if (k == 0) return;
          pieces.emplace_back(p, k);
          starts.push_back(starts.back() + k);
        },
        0, used_, 0);
    constexpr std::size_t kParts = platform::kCopyParts;
    platform::for_each_run(kParts, [&](std::size_t part) {
      const std::size_t from = size * part / kParts;
      const std::size_t to = size * (part + 1) / kParts;
      auto i = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
      for (std::size_t at = from; at < to; ++i) {
        const std::size_t skip = at - starts[i];
        const std::size_t k = std::min(pieces[i].second - skip, to - at);
        std::memcpy(o + at, pieces[i].first + skip, k);
        at += k;
      }
      return true;
    });
    return n;
  });
  std::string().swap(raw_);
  texts_.clear();
  return out;
}

}  // namespace velmora::signing::detail
