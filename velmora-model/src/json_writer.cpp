#include "velmora/model/json_writer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "velmora/model/detail/string_scan.hpp"

namespace velmora::model {

JsonOutput::JsonOutput(platform::OutputSink& sink) : sink_(&sink) {
  own_.resize(kFlushAt);
  cur_ = own_.data();
  end_ = cur_ + own_.size();
}

void JsonOutput::pass_on(std::string_view s) {
  if (failed_ || s.empty()) return;
  auto r = sink_->write_all(s);
  if (!r) {
    failed_ = true;
    error_ = std::move(r.error());
  }
}

void JsonOutput::drain() {
  pass_on(std::string_view(own_.data(), static_cast<std::size_t>(cur_ - own_.data())));
  cur_ = own_.data();
}

void JsonOutput::write_to_sink(std::string_view s) {
  if (s.size() >= kFlushAt / 2) {
    // A large piece goes to the sink as it is, after what was gathered.
    drain();
    pass_on(s);
    return;
  }
  drain();
  std::memcpy(cur_, s.data(), s.size());
  cur_ += s.size();
}

std::expected<void, platform::IoError> JsonOutput::finish() {
  if (sink_) drain();
  if (failed_) return std::unexpected(error_);
  return {};
}

namespace {

constexpr std::string_view kSpaces =
    "                                                                                                    "
    "                                                                                                    ";

// For each byte: 0 when written as it is, else the letter of its short
// escape, or 'u' for the six-character form.
constexpr auto kEscape = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['"'] = '"';
  t['\\'] = '\\';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  return t;
}();

}  // namespace

void JsonWriter::line_break(bool comma) {
  // ",\n" and the spaces of the deepest levels, copied sixteen bytes at a
  // time: the text goes on for sixteen bytes past the longest piece.
  static constexpr std::string_view kBreak =
      ",\n                                                                                                    "
      "                                                                                                    "
      "                ";
  constexpr std::size_t kMostSpaces = kBreak.size() - 2 - 16;
  std::size_t spaces = first_.size() * 2;
  const std::size_t head = std::min(spaces, kMostSpaces);
  const char* from = kBreak.data() + (comma ? 0 : 1);
  const std::size_t n = (comma ? 2 : 1) + head;
  char* const to = out_.room(n + 16);
  for (std::size_t k = 0; k < n; k += 16) std::memcpy(to + k, from + k, 16);
  out_.commit(to + n);
  for (spaces -= head; spaces > 0;) {
    const std::size_t k = std::min(spaces, kSpaces.size());
    out_.write(kSpaces.substr(0, k));
    spaces -= k;
  }
}

void JsonWriter::open(char bracket) {
  out_.put(bracket);
  first_.push_back(1);
}

void JsonWriter::close(char bracket) {
  const bool empty = first_.back() != 0;
  first_.pop_back();
  if (layout_ == JsonLayout::Indented && !empty) line_break(false);
  out_.put(bracket);
}

void JsonWriter::element() {
  const bool first = first_.back() != 0;
  first_.back() = 0;
  if (layout_ == JsonLayout::Indented) {
    line_break(!first);
  } else if (!first) {
    out_.put(',');
  }
}

void JsonWriter::name(std::string_view name) {
  element();
  quoted(name, layout_ == JsonLayout::Indented ? std::string_view(": ") : std::string_view(":"));
}

void JsonWriter::number(std::uint64_t u) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out_.write(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void JsonWriter::number(std::int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.write(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void JsonWriter::number(double d) {
  char buf[kDoubleChars];
  out_.write(std::string_view(buf, format_double_to(d, buf)));
}

namespace {

// The decimal digits of each byte value and their count.
struct ByteDigits {
  char text[3];
  std::uint8_t length;
};
constexpr auto kByteDigits = [] {
  std::array<ByteDigits, 256> t{};
  for (int b = 0; b < 256; ++b) {
    ByteDigits& d = t[static_cast<std::size_t>(b)];
    if (b >= 100) {
      d = ByteDigits{
          {static_cast<char>('0' + b / 100), static_cast<char>('0' + b / 10 % 10), static_cast<char>('0' + b % 10)}, 3};
    } else if (b >= 10) {
      d = ByteDigits{{static_cast<char>('0' + b / 10), static_cast<char>('0' + b % 10), 0}, 2};
    } else {
      d = ByteDigits{{static_cast<char>('0' + b), 0, 0}, 1};
    }
  }
  return t;
}();

// Each byte's element text after a given separator, padded to 16 bytes, so
// that an element is one fixed-size copy. Made again only when the
// separator changes (a byte string at another depth or in another layout).
struct ByteElements {
  static constexpr std::size_t kWidth = 16;
  std::string separator;
  std::array<std::array<char, kWidth>, 256> text{};
  std::array<std::uint8_t, 256> length{};
};

const ByteElements& byte_elements(std::string_view separator) {
  thread_local ByteElements cache;
  if (cache.length[0] == 0 || cache.separator != separator) {
    cache.separator = separator;
    for (std::size_t b = 0; b < 256; ++b) {
      const ByteDigits& d = kByteDigits[b];
      std::memcpy(cache.text[b].data(), separator.data(), separator.size());
      std::memcpy(cache.text[b].data() + separator.size(), d.text, d.length);
      cache.length[b] = static_cast<std::uint8_t>(separator.size() + d.length);
    }
  }
  return cache;
}

}  // namespace

void JsonWriter::byte_array(std::span<const std::uint8_t> bytes) {
  begin_array();
  if (bytes.empty()) {
    end_array();
    return;
  }
  // What stands before each element but the first: the separator, then in
  // the indented layout a line break and the element's indentation.
  std::string separator = ",";
  if (layout_ == JsonLayout::Indented) {
    separator.push_back('\n');
    separator.append(first_.size() * 2, ' ');
  }
  element();
  const ByteDigits& d0 = kByteDigits[bytes[0]];
  out_.write(std::string_view(d0.text, d0.length));
  bytes = bytes.subspan(1);
  if (separator.size() + 3 <= ByteElements::kWidth) {
    // Each element is one fixed-size copy straight into the output's room:
    // kWidth bytes of room per element cover the padding of the last one.
    const ByteElements& table = byte_elements(separator);
    constexpr std::size_t kPerRoom = JsonOutput::kMaxRoom / ByteElements::kWidth;
    while (!bytes.empty()) {
      const std::size_t count = std::min(bytes.size(), kPerRoom);
      char* o = out_.room(count * ByteElements::kWidth);
      for (const std::uint8_t b : bytes.first(count)) {
        std::memcpy(o, table.text[b].data(), ByteElements::kWidth);
        o += table.length[b];
      }
      out_.commit(o);
      bytes = bytes.subspan(count);
    }
    end_array();
    return;
  }
  // Deeper down each element is written after its separator straight into
  // the output's room, as many at once as the room holds.
  const std::size_t most = separator.size() + 3;
  if (most > JsonOutput::kMaxRoom) {
    for (const std::uint8_t b : bytes) {
      out_.write(separator);
      out_.write(std::string_view(kByteDigits[b].text, kByteDigits[b].length));
    }
    end_array();
    return;
  }
  const std::size_t per_room = JsonOutput::kMaxRoom / most;
  while (!bytes.empty()) {
    const std::size_t count = std::min(bytes.size(), per_room);
    char* o = out_.room(count * most);
    for (const std::uint8_t b : bytes.first(count)) {
      std::memcpy(o, separator.data(), separator.size());
      o += separator.size();
      const ByteDigits& d = kByteDigits[b];
      std::memcpy(o, d.text, 3);
      o += d.length;
    }
    out_.commit(o);
    bytes = bytes.subspan(count);
  }
  end_array();
}

void JsonWriter::string(std::string_view s) { quoted(s, {}); }

namespace {

// Nonzero where one of the eight bytes of `x` needs an escape: a quotation
// mark, a reverse solidus, or a byte below 0x20.
inline std::uint64_t escape_mask(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t q = x ^ (ones * '"');
  const std::uint64_t b = x ^ (ones * '\\');
  return (((q - ones) & ~q) | ((b - ones) & ~b) | ((x - ones * 0x20) & ~x)) & (ones * 0x80);
}

// Writes the escaped form of the byte `c`, which needs one, at `o`; returns
// the end of what was written.
inline char* put_escape(char* o, unsigned char c) {
  const char e = kEscape[c];
  *o++ = '\\';
  *o++ = e;
  if (e == 'u') {
    static constexpr char kHex[] = "0123456789abcdef";
    *o++ = '0';
    *o++ = '0';
    *o++ = kHex[c >> 4];
    *o++ = kHex[c & 0xF];
  }
  return o;
}

}  // namespace

void JsonWriter::quoted(std::string_view s, std::string_view tail) {
  // Each byte takes at most six bytes escaped.
  constexpr std::size_t kShort = (JsonOutput::kMaxRoom - 8) / 6;
  if (s.size() <= kShort && tail.size() <= 4) {
    char* const start = out_.room(s.size() * 6 + 2 + tail.size());
    char* o = start;
    *o++ = '"';
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p < end) {
      // Sixteen, then eight bytes at a time while none needs an escape; they
      // are copied before they are looked at, there is room for them.
      const char* const plain = detail::skip_plain_blocks(p, end, o);
      o += plain - p;
      p = plain;
      while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        std::memcpy(o, p, 8);
        if (const std::uint64_t m = escape_mask(x)) {
          const int n = std::countr_zero(m) / 8;
          p += n;
          o += n;
          break;
        }
        p += 8;
        o += 8;
      }
      for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (kEscape[c] != 0) {
          o = put_escape(o, c);
          ++p;
          break;
        }
        *o++ = static_cast<char>(c);
      }
    }
    *o++ = '"';
    // The tail is short: copied byte by byte, not through a call.
    for (const char c : tail) *o++ = c;
    out_.commit(o);
    return;
  }
  out_.put('"');
  const char* run = s.data();
  const char* end = s.data() + s.size();
  const char* p = run;
  for (;;) {
    // Skip eight bytes at a time while none needs an escape: no quotation
    // mark, no reverse solidus, nothing below 0x20.
    while (end - p >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      constexpr std::uint64_t ones = 0x0101010101010101ull;
      const std::uint64_t q = x ^ (ones * '"');
      const std::uint64_t b = x ^ (ones * '\\');
      const std::uint64_t m = (((q - ones) & ~q) | ((b - ones) & ~b) | ((x - ones * 0x20) & ~x)) & (ones * 0x80);
      if (m) {
        p += std::countr_zero(m) / 8;
        break;
      }
      p += 8;
    }
    while (p < end && kEscape[static_cast<unsigned char>(*p)] == 0) ++p;
    if (p >= end) break;
    const char e = kEscape[static_cast<unsigned char>(*p)];
    if (e == 0) {
      ++p;
      continue;
    }
    out_.write(std::string_view(run, static_cast<std::size_t>(p - run)));
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(*p);
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out_.write(std::string_view(esc, 6));
    } else {
      const char esc[2] = {'\\', e};
      out_.write(std::string_view(esc, 2));
    }
    run = ++p;
  }
  out_.write(std::string_view(run, static_cast<std::size_t>(end - run)));
  out_.put('"');
  out_.write(tail);
}

void JsonWriter::value(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null:
      null();
      return;
    case JsonValue::Kind::Bool:
      boolean(v.as_bool());
      return;
    case JsonValue::Kind::Unsigned:
      number(v.as_unsigned());
      return;
    case JsonValue::Kind::Signed:
      number(v.as_signed());
      return;
    case JsonValue::Kind::Double:
      number(v.as_double());
      return;
    case JsonValue::Kind::String:
      string(v.as_string());
      return;
    case JsonValue::Kind::Array:
      begin_array();
      for (const JsonValue& item : v.as_array()) {
        element();
        value(item);
      }
      end_array();
      return;
    case JsonValue::Kind::Object:
      begin_object();
      for (const JsonMember& m : v.as_object()) {
        name(m.name);
        value(m.value);
      }
      end_object();
      return;
  }
}

std::size_t format_double_to(double d, char* out_begin) {
  // Shortest round-trip digits in scientific form: "-d.ddde-XX".
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(d), std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  char digits[24];
  int n = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);

  char* out = out_begin;
  if (std::signbit(d)) *out++ = '-';
  if (exp >= -5 && exp <= 15) {
    if (exp >= 0) {
      const int int_digits = exp + 1;
      for (int k = 0; k < int_digits; ++k) *out++ = k < n ? digits[k] : '0';
      *out++ = '.';
      if (n > int_digits) {
        for (int k = int_digits; k < n; ++k) *out++ = digits[k];
      } else {
        *out++ = '0';
      }
    } else {
      *out++ = '0';
      *out++ = '.';
      for (int k = 0; k < -exp - 1; ++k) *out++ = '0';
      for (int k = 0; k < n; ++k) *out++ = digits[k];
    }
  } else {
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      for (int k = 1; k < n; ++k) *out++ = digits[k];
    }
    *out++ = 'e';
    *out++ = exp < 0 ? '-' : '+';
    out = std::to_chars(out, out + 8, exp < 0 ? -exp : exp).ptr;
  }
  return static_cast<std::size_t>(out - out_begin);
}

std::string format_double(double d) {
  char buf[kDoubleChars];
  return std::string(buf, format_double_to(d, buf));
}

std::string to_json(const JsonValue& value, JsonLayout layout) {
  std::string out;
  JsonOutput o(out);
  JsonWriter w(o, layout);
  w.value(value);
  return out;
}

}  // namespace velmora::model
