#pragma once
// The reader's tokenizer: the bytes of a source and the tokens of JSON that
// stand in them (literals, strings, numbers), with the positions of its
// failures. The Parser reads the structure of a document on top of it.
//
// Positions follow two rules. An error "here" points at the reader's current
// position: after the last consumed byte, plus, for a stream, a byte that was
// looked at and not consumed (a one-byte stream reader has already counted
// it). An error "at the peeked byte" counts the byte that was looked at, or
// points at the end of the input when there was none. Line and column are
// only computed from the offset when an error reaches the API boundary.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/detail/byte_list_scan.hpp"
#include "velmora/model/detail/json_failure.hpp"
#include "velmora/model/detail/json_grammar.hpp"
#include "velmora/model/detail/json_source.hpp"
#include "velmora/model/detail/string_scan.hpp"
#include "velmora/model/json_error.hpp"
#include "velmora/platform/unicode.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::model::detail {

template <class Source, bool kValidateUtf8>
class Tokenizer {
 public:
  explicit Tokenizer(Source& src) : src_(src), p_(src.start()), e_(src.end()) {}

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

  // ---- a document held whole or mapped -----------------------------------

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

  /// The literal of the number just read, valid until the reader moves on:
  /// as written, or, where it was gathered, without the "+" of an exponent.
  std::string_view literal() const {
    if constexpr (Source::kWhole) {
      return std::string_view(reinterpret_cast<const char*>(literal_), static_cast<std::size_t>(p_ - literal_));
    } else {
      return numtext_;
    }
  }

  /// A fast path of byte lists: reads the elements that follow (after the
  /// opening bracket when `first`, else after an element) for as long as
  /// each is plainly an integer from 0 to 255 written with 1 to 3 digits and
  /// lies whole in the current window, appending them to `out`. Stops before
  /// anything else, consuming nothing of it; the general element loop goes on
  /// from there.
  void scan_byte_elements(std::vector<std::uint8_t>& out, bool& first) {
    const std::uint8_t* const q = scan_byte_run(p_, e_, out, first);
    if (q != p_) {
      p_ = q;
      if constexpr (Source::kCountsLookahead) peeked_ = false;
    }
  }

 private:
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
        append_utf8(scratch_, cp);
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
      const int d = platform::hex_digit_value(static_cast<char>(c));
      if (d < 0) fail_here(kInvalidEscape);
      v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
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
  std::string scratch_;
  std::string numtext_;
  [[maybe_unused]] const std::uint8_t* literal_ = nullptr;  // where the number literal being read begins
};

}  // namespace velmora::model::detail
