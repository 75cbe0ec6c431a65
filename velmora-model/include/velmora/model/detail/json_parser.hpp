#pragma once
// The one JSON reader core. Every reader kind is this parser over a byte
// source (a slice, with or without UTF-8 validation, or a buffered stream);
// the record readers drive its primitives, the generic value reader is
// `parse_value`.
//
// Positions follow two rules. An error "here" points at the reader's current
// position: after the last consumed byte, plus, for a stream, a byte that was
// looked at and not consumed (a one-byte stream reader has already counted
// it). An error "at the peeked byte" counts the byte that was looked at, or
// points at the end of the input when there was none. Line and column are
// only computed from the offset when an error reaches the API boundary.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "velmora/model/detail/byte_list_block.hpp"
#include "velmora/model/detail/json_failure.hpp"
#include "velmora/model/detail/json_source.hpp"
#include "velmora/model/detail/string_scan.hpp"
#include "velmora/model/json_error.hpp"
#include "velmora/model/json_reader.hpp"
#include "velmora/model/json_value.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::model::detail {

inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

/// A number as read, in the form its literal fixes.
struct Number {
  enum class Form : std::uint8_t { Unsigned, Signed, Double } form;
  union {
    std::uint64_t u;
    std::int64_t i;
    double d;
  };

  JsonValue to_value() const {
    switch (form) {
      case Form::Unsigned:
        return JsonValue(u);
      case Form::Signed:
        return JsonValue::signed_integer(i);
      case Form::Double:
        break;
    }
    return JsonValue(d);
  }
};

// Bytes that end the fast scan of a string: quote, backslash, controls.
inline constexpr auto kStringStop = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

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

template <class Source, bool kValidateUtf8>
class Parser {
 public:
  using SourceType = Source;

  explicit Parser(Source& src, DuplicateNames duplicates = DuplicateNames::LastWins)
      : src_(src), p_(src.start()), e_(src.end()), duplicates_(duplicates) {}

  // ---- byte access -------------------------------------------------------

  /// The next byte without consuming it, or -1 at the end of the input.
  int peek() {
    if (p_ == e_ && !src_.refill(p_, e_)) return -1;
    if constexpr (Source::kCountsLookahead) peeked_ = true;
    return *p_;
  }
  /// Consumes the byte that `peek` returned.
  void eat() {
    ++p_;
    if constexpr (Source::kCountsLookahead) peeked_ = false;
  }
  /// Consumes and returns the next byte, or -1 at the end of the input.
  int next() {
    int c = peek();
    if (c >= 0) eat();
    return c;
  }
  /// Skips JSON whitespace; returns the next byte (looked at, not consumed) or -1.
  int skip_whitespace() {
    for (;;) {
      while (p_ < e_) {
        const std::uint8_t c = *p_;
        if (c <= ' ' && (c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
          ++p_;
          continue;
        }
        if constexpr (Source::kCountsLookahead) peeked_ = true;
        return c;
      }
      if constexpr (Source::kCountsLookahead) peeked_ = false;
      if (!src_.refill(p_, e_)) return -1;
    }
  }

  // ---- positions and failures --------------------------------------------

  /// The current position (see the file comment).
  std::size_t here() const {
    std::size_t off = src_.offset(p_);
    if constexpr (Source::kCountsLookahead) off += peeked_ ? 1 : 0;
    return off;
  }
  /// The position of the byte last looked at, or the end of the input.
  std::size_t at_peek() const {
    if constexpr (Source::kCountsLookahead) {
      return here();
    } else {
      return std::min(src_.offset(p_) + 1, src_.size());
    }
  }
  [[noreturn]] void fail_here(std::string_view message) const { throw Failure::at(std::string(message), here()); }
  [[noreturn]] void fail_peek(std::string_view message) const { throw Failure::at(std::string(message), at_peek()); }

  /// Gives a failure without position the reader's current position.
  Failure positioned(Failure f) const {
    if (f.kind == Failure::Kind::Unpositioned) {
      f.kind = Failure::Kind::Positioned;
      f.offset = here();
    }
    return f;
  }

  JsonError to_error(const Failure& f) const {
    switch (f.kind) {
      case Failure::Kind::Io:
        return JsonError{f.message, 0, 0};
      case Failure::Kind::Unpositioned:
        return to_error(positioned(f));
      case Failure::Kind::Positioned:
        break;
    }
    Position pos = src_.position(f.offset);
    std::uint64_t column = pos.column > f.column_back ? pos.column - f.column_back : 0;
    return JsonError{f.message, pos.line, column};
  }

  // ---- a document held whole or mapped ----------------------------------------

  /// Whether the reader can be moved to any place of the document: it is
  /// held whole, or mapped and handed out in windows.
  static constexpr bool kRandomAccess = Source::kRandomAccess;
  /// Where the reader is in the document.
  const std::uint8_t* cursor() const { return p_; }
  const std::uint8_t* document_begin() const { return src_.begin(); }
  const std::uint8_t* document_end() const { return src_.document_end(); }
  /// Moves past bytes of the document that were read by other means.
  void skip_to(const std::uint8_t* p) {
    static_assert(Source::kRandomAccess, "only a document held whole or mapped can be read by other means");
    src_.jump(p_, e_, p);
  }
  /// The levels of nesting left, and the policy on repeated names: a reader
  /// of part of the document takes them from the reader of the whole.
  std::uint8_t remaining_depth() const { return remaining_depth_; }
  void set_remaining_depth(std::uint8_t levels) { remaining_depth_ = levels; }
  DuplicateNames duplicate_names() const { return duplicates_; }

  // ---- nesting -----------------------------------------------------------

  /// Takes one level of nesting at the bracket that was looked at.
  void enter() {
    if (--remaining_depth_ == 0) fail_peek(kRecursionLimit);
  }
  void leave() { ++remaining_depth_; }

  // ---- closing steps after a failed member or element ----------------------
  // They move the reader as a completed object or array would, so that a
  // failure without position gets the position a reader reaches there. What
  // they find themselves is dropped.

  void close_object_after_error() {
    try {
      if (skip_whitespace() == '}') eat();
    } catch (const Failure&) {
    }
  }
  void close_array_after_error() {
    try {
      int c = skip_whitespace();
      if (c == ']') {
        eat();
      } else if (c == ',') {
        eat();
        skip_whitespace();
      }
    } catch (const Failure&) {
    }
  }

  // ---- literals ----------------------------------------------------------

  /// Reads the rest of null, true or false, after its first byte.
  void parse_ident(std::string_view rest) {
    for (char expected : rest) {
      int c = next();
      if (c < 0) fail_here(kEofValue);
      if (c != static_cast<unsigned char>(expected)) fail_here(kExpectedIdent);
    }
  }

  // ---- strings -----------------------------------------------------------

  /// Reads a string after its opening quote was consumed; returns its decoded
  /// text, valid until the reader moves on.
  std::string_view parse_string() {
    if constexpr (Source::kCountsLookahead) peeked_ = false;
    // Most strings end in the blocks that the fast scan takes whole.
    const std::uint8_t* const start = p_;
    [[maybe_unused]] unsigned top = 0;
    const std::uint8_t* const q = skip_plain_blocks(p_, e_, nullptr, kValidateUtf8 ? &top : nullptr);
    if (q != e_ && *q == '"') {
      p_ = q + 1;
      const std::string_view text(reinterpret_cast<const char*>(start), static_cast<std::size_t>(q - start));
      if constexpr (kValidateUtf8) {
        if (top != 0) check_utf8(text);
      }
      return text;
    }
    p_ = q;
    return parse_string_rest(start, top);
  }

 private:
  // The rest of a string whose bytes from `start` up to the current position
  // are plain; `high` is non-zero when one of them is 0x80 or above.
  std::string_view parse_string_rest(const std::uint8_t* start, [[maybe_unused]] std::uint64_t high) {
    scratch_.clear();
    bool copied = false;
    for (;;) {
      // Whole blocks first; the bytes before a block's stop are gathered
      // into `high` as well.
      [[maybe_unused]] unsigned top = 0;
      const std::uint8_t* q = skip_plain_blocks(p_, e_, nullptr, kValidateUtf8 ? &top : nullptr);
      if constexpr (kValidateUtf8) high |= top;
#if !defined(__SSE2__)
      while (e_ - q >= 8) {
        std::uint64_t x;
        std::memcpy(&x, q, 8);
        const std::uint64_t ones = 0x0101010101010101ull;
        if constexpr (kValidateUtf8) high |= x & (ones * 0x80);
        const std::uint64_t q8 = x ^ (ones * '"');
        const std::uint64_t b8 = x ^ (ones * '\\');
        std::uint64_t m = ((q8 - ones) & ~q8) | ((b8 - ones) & ~b8) | ((x - ones * 0x20) & ~x);
        m &= ones * 0x80;
        if (m) {
          q += std::countr_zero(m) / 8;
          break;
        }
        q += 8;
      }
#endif
      while (q < e_ && !kStringStop[*q]) {
        if constexpr (kValidateUtf8) high |= *q & 0x80u;
        ++q;
      }
      if (q == e_) {
        scratch_.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(q - start));
        copied = true;
        p_ = q;
        if (!src_.refill(p_, e_)) fail_here(kEofString);
        start = p_;
        continue;
      }
      const std::uint8_t c = *q;
      if (c == '"') {
        p_ = q + 1;
        std::string_view text;
        if (copied) {
          scratch_.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(q - start));
          text = scratch_;
        } else {
          text = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(q - start));
        }
        if constexpr (kValidateUtf8) {
          if (high != 0) check_utf8(text);
        }
        return text;
      }
      if (c == '\\') {
        scratch_.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(q - start));
        copied = true;
        p_ = q + 1;
        parse_escape();
        start = p_;
        continue;
      }
      // A raw control character: consumed, then refused.
      p_ = q + 1;
      fail_here(kControlCharacter);
    }
  }

 public:
  // ---- numbers -----------------------------------------------------------

  /// Reads a number literal; `negative` when its "-" was consumed already.
  Number parse_number(bool negative) {
    if constexpr (Source::kWhole) {
      literal_ = p_ - (negative ? 1 : 0);
    } else {
      numtext_.clear();
      if (negative) keep('-');
    }
    int c = next();
    if (c < 0) fail_here(kEofValue);
    std::uint64_t significand = 0;
    bool overflowed = false;  // more integer digits than a u64 holds
    bool nonzero = false;
    if (c == '0') {
      keep('0');
      int n = peek();
      if (n >= '0' && n <= '9') fail_peek(kInvalidNumber);
    } else if (c >= '1' && c <= '9') {
      keep(static_cast<char>(c));
      nonzero = true;
      significand = static_cast<std::uint64_t>(c - '0');
      for (;;) {
        int n = peek();
        if (n < '0' || n > '9') break;
        eat();
        keep(static_cast<char>(n));
        const auto digit = static_cast<std::uint64_t>(n - '0');
        if (!overflowed) {
          if (significand > (UINT64_MAX - digit) / 10) {
            overflowed = true;
          } else {
            significand = significand * 10 + digit;
          }
        }
      }
    } else {
      fail_here(kInvalidNumber);
    }
    int n = peek();
    if (n == '.' || n == 'e' || n == 'E') return parse_fraction_and_exponent(n, nonzero);
    Number num;
    if (overflowed) {
      num.form = Number::Form::Double;
      num.d = to_double();
      return num;
    }
    if (!negative) {
      num.form = Number::Form::Unsigned;
      num.u = significand;
    } else if (significand == 0) {
      num.form = Number::Form::Double;
      num.d = -0.0;
    } else if (significand <= (std::uint64_t{1} << 63)) {
      num.form = Number::Form::Signed;
      num.i = static_cast<std::int64_t>(0 - significand);
    } else {
      num.form = Number::Form::Double;
      num.d = -static_cast<double>(significand);
    }
    return num;
  }

  // ---- generic values ----------------------------------------------------

  /// Reads one complete JSON value (after optional whitespace).
  JsonValue parse_value() {
    builder_.clear();
    parse_events(builder_);
    return builder_.take();
  }

  /// Reads one complete JSON value like parse_value, reporting it to
  /// `handler` (a JsonEventHandler) instead of building it.
  template <class Handler>
  void parse_events(Handler& handler) {
    int c = skip_whitespace();
    switch (c) {
      case -1:
        fail_peek(kEofValue);
      case 'n':
        eat();
        parse_ident("ull");
        handler.null_value();
        return;
      case 't':
        eat();
        parse_ident("rue");
        handler.bool_value(true);
        return;
      case 'f':
        eat();
        parse_ident("alse");
        handler.bool_value(false);
        return;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        const bool negative = c == '-';
        if (negative) eat();
        const Number number = parse_number(negative);
        handler.number_value(number.to_value(), literal());
        return;
      }
      case '"':
        eat();
        handler.string_value(parse_string());
        return;
      case '[': {
        enter();
        eat();
        handler.begin_array();
        bool first = true;
        while (next_element(first)) parse_events(handler);
        eat();
        leave();
        handler.end_array();
        return;
      }
      case '{': {
        enter();
        eat();
        handler.begin_object();
        // The names met so far, kept only to refuse a repeated one: a
        // reader that lets a later value win keeps none.
        NameSet* const names = duplicates_ == DuplicateNames::Refuse ? &names_at_level() : nullptr;
        bool first = true;
        std::string_view name_view;
        while (next_member_name(first, name_view)) {
          handler.member_name(name_view);
          if (names) names->add(name_view);
          parse_colon();
          parse_events(handler);
          if (names && !names->keep_last()) {
            close_object_after_error();
            throw positioned(Failure::unpositioned("duplicate member name '" + std::string(names->last()) + "'"));
          }
        }
        eat();
        leave();
        handler.end_object();
        return;
      }
      default:
        fail_peek(kExpectedValue);
    }
  }

  /// Reads one complete JSON value (after optional whitespace) and drops it.
  /// Nesting is followed on a stack of its own, so a value nested any number
  /// of levels deep is skipped in constant call depth and without a nesting
  /// limit. Member names repeated within an object are not looked for.
  void skip_value() {
    std::vector<bool>& open = skip_stack_;  // per open container: is an object
    open.clear();
    std::string_view name;
    for (;;) {
      // A value starts here.
      const int c = skip_whitespace();
      bool entered = false;
      switch (c) {
        case -1:
          fail_peek(kEofValue);
        case 'n':
          eat();
          parse_ident("ull");
          break;
        case 't':
          eat();
          parse_ident("rue");
          break;
        case 'f':
          eat();
          parse_ident("alse");
          break;
        case '-':
          eat();
          parse_number(true);
          break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
          parse_number(false);
          break;
        case '"':
          eat();
          parse_string();
          break;
        case '[': {
          eat();
          open.push_back(false);
          bool first = true;
          entered = next_element(first);
          if (!entered) {
            eat();
            open.pop_back();
          }
          break;
        }
        case '{': {
          eat();
          open.push_back(true);
          bool first = true;
          entered = next_member_name(first, name);
          if (entered) {
            parse_colon();
          } else {
            eat();
            open.pop_back();
          }
          break;
        }
        default:
          fail_peek(kExpectedValue);
      }
      if (entered) continue;
      // The value is complete: close the containers that end after it, up
      // to the one that holds a further element or member.
      for (;;) {
        if (open.empty()) return;
        bool first = false;
        if (open.back()) {
          if (next_member_name(first, name)) {
            parse_colon();
            break;
          }
        } else if (next_element(first)) {
          break;
        }
        eat();
        open.pop_back();
      }
    }
  }

  /// A fast path of byte lists: reads the elements that follow (after the
  /// opening bracket when `first`, else after an element) for as long as
  /// each is plainly an integer from 0 to 255 written with 1 to 3 digits and
  /// lies whole in the current window, appending them to `out`. Stops before
  /// anything else, consuming nothing of it; the general element loop goes on
  /// from there.
  void scan_byte_elements(std::vector<std::uint8_t>& out, bool& first) {
    const std::uint8_t* q = p_;
    // The separator met before the last element (comma and whitespace),
    // when it was at most 16 bytes: the next one is most likely the same
    // and is then matched as two words.
    static_assert(std::endian::native == std::endian::little, "the separator words are matched in little-endian order");
    std::uint64_t sep[2] = {0, 0};
    std::uint64_t mask[2] = {0, 0};
    std::size_t sep_length = 0;
    // Gathered here and appended in blocks.
    std::uint8_t block[512];
    std::size_t in_block = 0;
    // Elements to read one at a time before the block step is tried again.
    unsigned block_after = 0;
    for (;;) {
      if (in_block + kByteBlockMaxElements > sizeof block) {
        out.insert(out.end(), block, block + in_block);
        in_block = 0;
      }
      // Many elements at once where they stand one per line; one at a time
      // below for the first, at a list's end, and for a while after the
      // block step found anything else.
      if (block_after == 0 && !first) {
        const ByteBlockStep step = scan_byte_blocks(q, e_, block + in_block, sizeof block - in_block);
        q += step.consumed;
        in_block += step.count;
        // Stopped for want of room: the buffer is emptied first.
        if (sizeof block - in_block < kByteBlockMaxElements) continue;
        block_after = 16;
      }
      if (block_after != 0) --block_after;
      // Room for whitespace, a comma and a literal: anything longer stops the scan.
      if (e_ - q < 24) break;
      const std::uint8_t* r = q;
      std::uint64_t w[2];
      std::memcpy(w, q, 16);
      if (sep_length != 0 && ((w[0] ^ sep[0]) & mask[0]) == 0 && ((w[1] ^ sep[1]) & mask[1]) == 0) {
        r += sep_length;
      } else {
        int spaces = 0;
        while ((*r == ' ' || *r == '\n' || *r == '\r' || *r == '\t') && spaces < 16) {
          ++r;
          ++spaces;
        }
        if (!first) {
          if (*r != ',') break;
          ++r;
          while ((*r == ' ' || *r == '\n' || *r == '\r' || *r == '\t') && spaces < 16) {
            ++r;
            ++spaces;
          }
          sep_length = static_cast<std::size_t>(r - q);
          if (sep_length > 16) {
            sep_length = 0;
          } else {
            for (std::size_t k = 0; k < 2; ++k) {
              const std::size_t n = std::min<std::size_t>(8, sep_length > 8 * k ? sep_length - 8 * k : 0);
              mask[k] = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
              sep[k] = w[k] & mask[k];
            }
          }
        }
      }
      // One to three digits, counted without branches: the lengths of
      // random bytes' numbers cannot be predicted.
      const unsigned d0 = static_cast<unsigned>(r[0]) - '0';
      const unsigned d1 = static_cast<unsigned>(r[1]) - '0';
      const unsigned d2 = static_cast<unsigned>(r[2]) - '0';
      if (d0 > 9) break;
      const unsigned two = d1 <= 9 ? 1u : 0u;
      const unsigned three = two & (d2 <= 9 ? 1u : 0u);
      const unsigned n = 1 + two + three;
      const unsigned v = three ? d0 * 100 + d1 * 10 + d2 : two ? d0 * 10 + d1 : d0;
      const std::uint8_t after = r[n];
      // Leave to the general reader: a leading zero, a fourth digit, a
      // fraction or exponent, a value above 255.
      if ((d0 == 0 && two) || v > 255 || static_cast<unsigned>(after) - '0' <= 9u || after == '.' || after == 'e' ||
          after == 'E') {
        break;
      }
      block[in_block++] = static_cast<std::uint8_t>(v);
      q = r + n;
      first = false;
    }
    out.insert(out.end(), block, block + in_block);
    if (q != p_) {
      p_ = q;
      if constexpr (Source::kCountsLookahead) peeked_ = false;
    }
  }

  /// After a document's value: only whitespace may follow.
  void end_document() {
    if (skip_whitespace() >= 0) fail_peek(kTrailingCharacters);
  }

  /// Steps of an array's element loop: skips to the next element and returns
  /// true, or returns false at the closing bracket (looked at, not consumed).
  bool next_element(bool& first) {
    int c = skip_whitespace();
    if (c < 0) fail_peek(kEofList);
    if (c == ']') return false;
    if (first) {
      first = false;
      return true;
    }
    if (c != ',') fail_peek(kExpectedListCommaOrEnd);
    eat();
    c = skip_whitespace();
    if (c == ']') fail_peek(kTrailingComma);
    if (c < 0) fail_peek(kEofValue);
    return true;
  }

  /// Steps of an object's member loop: reads the next member name and returns
  /// it (valid until the reader moves on), or returns false at the closing
  /// brace (looked at, not consumed). The colon is not read.
  bool next_member_name(bool& first, std::string_view& name) {
    int c = skip_whitespace();
    if (c < 0) fail_peek(kEofObject);
    if (c == '}') return false;
    if (first) {
      first = false;
      if (c != '"') fail_peek(kKeyMustBeString);
    } else {
      if (c != ',') fail_peek(kExpectedObjectCommaOrEnd);
      eat();
      c = skip_whitespace();
      if (c == '}') fail_peek(kTrailingComma);
      if (c < 0) fail_peek(kEofValue);
      if (c != '"') fail_peek(kKeyMustBeString);
    }
    eat();
    name = parse_string();
    return true;
  }

  /// Reads the colon after a member name.
  void parse_colon() {
    int c = skip_whitespace();
    if (c == ':') {
      eat();
      return;
    }
    if (c < 0) fail_peek(kEofObject);
    fail_peek(kExpectedColon);
  }

 private:
  // The names met so far in one object, for refusing a repeated one: one
  // after another in one buffer, found by a scan while they are few, by a
  // hash set beyond that.
  class NameSet {
   public:
    void clear() {
      text_.clear();
      ends_.clear();
      if (!set_.empty()) set_.clear();
    }
    /// Takes a copy of the next name, to be kept or refused once its value was read.
    void add(std::string_view name) { text_.append(name); }
    /// The name added last.
    std::string_view last() const {
      const std::size_t begin = ends_.empty() ? 0 : ends_.back();
      return std::string_view(text_).substr(begin);
    }
    /// Keeps the name added last; false when it was met before.
    bool keep_last() {
      const std::string_view name = last();
      if (ends_.size() < 16) {
        std::size_t begin = 0;
        for (const std::size_t end : ends_) {
          if (std::string_view(text_.data() + begin, end - begin) == name) return false;
          begin = end;
        }
      } else {
        if (set_.empty()) {
          std::size_t begin = 0;
          for (const std::size_t end : ends_) {
            set_.emplace(text_.data() + begin, end - begin);
            begin = end;
          }
        }
        if (!set_.emplace(name).second) return false;
      }
      ends_.push_back(text_.size());
      return true;
    }

   private:
    std::string text_;
    std::vector<std::size_t> ends_;  // where each kept name ends in text_
    std::unordered_set<std::string> set_;
  };

  // The names of the object being read at each nesting level; the buffers
  // live as long as the parser. Each level's set is made when an object is
  // first met that deep, and stays where it is when deeper levels are added:
  // the sets of the levels above are in use.
  NameSet& names_at_level() {
    const std::size_t level = kNestingLimit - remaining_depth_;
    while (member_scratch_.size() <= level) member_scratch_.push_back(std::make_unique<NameSet>());
    NameSet& names = *member_scratch_[level];
    names.clear();
    return names;
  }

  void parse_escape() {
    int c = next();
    if (c < 0) fail_here(kEofString);
    char out;
    switch (c) {
      case '"':
        out = '"';
        break;
      case '\\':
        out = '\\';
        break;
      case '/':
        out = '/';
        break;
      case 'b':
        out = '\b';
        break;
      case 'f':
        out = '\f';
        break;
      case 'n':
        out = '\n';
        break;
      case 'r':
        out = '\r';
        break;
      case 't':
        out = '\t';
        break;
      case 'u': {
        std::uint32_t cp = parse_hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail_here(kLoneLeadingSurrogate);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          int b = next();
          if (b < 0) fail_here(kEofString);
          if (b != '\\') fail_here(kUnexpectedEndOfHexEscape);
          b = next();
          if (b < 0) fail_here(kEofString);
          if (b != 'u') fail_here(kUnexpectedEndOfHexEscape);
          std::uint32_t low = parse_hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail_here(kLoneLeadingSurrogate);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(cp);
        return;
      }
      default:
        fail_here(kInvalidEscape);
    }
    scratch_.push_back(out);
  }

  std::uint32_t parse_hex4() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      int c = next();
      if (c < 0) fail_here(kEofString);
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        fail_here(kInvalidEscape);
      v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
  }

  void append_utf8(std::uint32_t cp) {
    if (cp < 0x80) {
      scratch_.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      scratch_.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      scratch_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      scratch_.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      scratch_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      scratch_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      scratch_.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      scratch_.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      scratch_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      scratch_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  void check_utf8(std::string_view text) const {
    std::size_t valid = platform::utf8_valid_up_to(text);
    if (valid != text.size()) throw Failure::at(std::string(kInvalidCodePoint), here(), text.size() - valid);
  }

  // The literal's fraction and exponent, after its integer part; `c` is the
  // "." or "e" that was looked at.
  Number parse_fraction_and_exponent(int c, bool nonzero) {
    if (c == '.') {
      eat();
      keep('.');
      bool any = false;
      for (;;) {
        int d = peek();
        if (d < '0' || d > '9') break;
        eat();
        keep(static_cast<char>(d));
        nonzero |= d != '0';
        any = true;
      }
      if (!any) {
        if (peek() >= 0) fail_peek(kInvalidNumber);
        fail_peek(kEofValue);
      }
      c = peek();
    }
    Number num;
    num.form = Number::Form::Double;
    if (c == 'e' || c == 'E') {
      eat();
      keep('e');
      bool negative_exp = false;
      int s = peek();
      if (s == '+') {
        eat();
      } else if (s == '-') {
        eat();
        negative_exp = true;
        keep('-');
      }
      int d = next();
      if (d < 0) fail_here(kEofValue);
      if (d < '0' || d > '9') fail_here(kInvalidNumber);
      std::int64_t exp = d - '0';
      keep(static_cast<char>(d));
      for (;;) {
        d = peek();
        if (d < '0' || d > '9') break;
        eat();
        exp = exp * 10 + (d - '0');
        if (exp > INT32_MAX) {
          // An exponent beyond any double: a non-zero number overflows, or
          // the number is a zero of its sign. The rest of the digits are
          // read first, so that an overflow is placed at the number's last
          // byte, as every other one is.
          while ((d = peek()) >= '0' && d <= '9') eat();
          if (nonzero && !negative_exp) fail_here(kNumberOutOfRange);
          num.d = literal_is_negative() ? -0.0 : 0.0;
          return num;
        }
        keep(static_cast<char>(d));
      }
    }
    num.d = to_double();
    return num;
  }

  // A byte of the number literal being read: a whole-document source holds
  // the literal in place, any other one gathers it in numtext_ (without the
  // "+" of an exponent, which its literal() leaves out then).
  void keep(char c) {
    if constexpr (!Source::kWhole) numtext_.push_back(c);
  }
  std::string_view literal() const {
    if constexpr (Source::kWhole) {
      return std::string_view(reinterpret_cast<const char*>(literal_), static_cast<std::size_t>(p_ - literal_));
    } else {
      return numtext_;
    }
  }
  bool literal_is_negative() const { return literal().front() == '-'; }

  // The literal read up to here, correctly rounded; a value beyond the
  // double range fails, one below it is a zero of its sign.
  double to_double() const {
    double d = 0;
    const std::string_view text = literal();
    const char* first = text.data();
    const char* last = first + text.size();
    auto [ptr, ec] = std::from_chars(first, last, d);
    if (ec == std::errc() && ptr == last) return d;
    // Out of range: strtod tells overflow (infinity) from underflow.
    double v = std::strtod(std::string(text).c_str(), nullptr);
    if (std::isinf(v)) fail_here(kNumberOutOfRange);
    return v;
  }

  Source& src_;
  const std::uint8_t* p_;
  const std::uint8_t* e_;
  [[maybe_unused]] bool peeked_ = false;
  std::uint8_t remaining_depth_ = kNestingLimit;
  DuplicateNames duplicates_;
  std::string scratch_;
  std::string numtext_;
  [[maybe_unused]] const std::uint8_t* literal_ = nullptr;  // where the number literal being read begins
  std::vector<std::unique_ptr<NameSet>> member_scratch_;
  std::vector<bool> skip_stack_;
  ValueBuilder builder_;
};

/// Reads `bytes` as one JSON document, reporting its values to `handler`
/// (see read_json_events); a handler of a final type has its calls inlined.
template <class Handler>
std::expected<void, JsonError> read_events(std::string_view bytes, JsonReadOptions options, Handler& handler) {
  SliceSource source(bytes);
  auto run = [&](auto& parser) -> std::expected<void, JsonError> {
    try {
      parser.parse_events(handler);
      parser.end_document();
      return {};
    } catch (const Failure& f) {
      return std::unexpected(parser.to_error(f));
    }
  };
  if (options.utf8 == Utf8::Validate) {
    Parser<SliceSource, true> parser(source, options.duplicates);
    return run(parser);
  }
  Parser<SliceSource, false> parser(source, options.duplicates);
  return run(parser);
}

}  // namespace velmora::model::detail
