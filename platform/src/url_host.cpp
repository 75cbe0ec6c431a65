/*
 * Parses and serialises URL hosts, with parse_host as the single entry point. Bracketed input is
 * parsed as IPv6 and written back in compressed canonical form. Opaque hosts are only checked for
 * forbidden bytes and then percent-encoded. All other input is percent-decoded, made valid UTF-8
 * and mapped to ASCII, either by plain lower-casing or by a process-wide ICU UTS 46 handle created
 * on first use. The result is then read as IPv4 when its last label is numeric. is_ip_address_host
 * reuses parse_host to classify a bare host string.
 */
#include "url_host.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/uidna.h>

#include "url_percent.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::platform::url_detail {
namespace {

// Code points that may appear in no host.
constexpr bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Code points that may appear in no domain.
constexpr bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // On top of the host set, a domain also refuses every C0 control, '%' and DEL. The check is
  // applied to the ASCII result of the mapping.
  return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// The result always holds at least one part: "" gives {""}, "a." gives {"a", ""} and "a..b" gives
// {"a", "", "b"}. The views point into `text`, so `text` must outlive them.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// ---------------------------------------------------------------- IPv4

// Numbers above this are all equally out of range for any IPv4 part.
constexpr std::uint64_t ipv4_number_cap = std::uint64_t{1} << 40;

// One part of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x").
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) {
    return std::nullopt;
  }
  // "0x" or "0X" selects hex and a leading "0" followed by more characters selects octal; a lone
  // "0" stays decimal. For example, "010" gives 8 and "0x1F" gives 31. "0x" with no digits after
  // it gives 0.
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_digit_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      // A digit outside the radix, such as '9' in octal "09", makes the whole part fail.
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > ipv4_number_cap) {
      value = ipv4_number_cap;
    }
  }
  return value;
}

// True when the last label of a domain is a number, which makes the whole
// domain an IPv4 address (or a failure).
bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  // One trailing dot is ignored, so "1.2.3.4." is still judged on "4". If the domain is empty, its
  // only part is empty and the answer is false.
  if (parts.back().empty()) {
    if (parts.size() == 1) {
      return false;
    }
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // A purely decimal last label counts even when it is out of range. That sends "a.99999999999" to
  // parse_ipv4, where it fails, instead of letting it stand as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::expected<Host, UrlError> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  // Only one trailing empty part is dropped. Any other empty part reaches parse_ipv4_number and
  // makes the address invalid.
  if (parts.back().empty() && parts.size() > 1) {
    parts.pop_back();
  }
  if (parts.size() > 4) {
    return std::unexpected(UrlError::invalid_ipv4);
  }
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) {
      return std::unexpected(UrlError::invalid_ipv4);
    }
    numbers.push_back(*number);
  }
  // Every part except the last must fit in one byte, because the last part fills all the remaining
  // bytes.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) {
      return std::unexpected(UrlError::invalid_ipv4);
    }
  }
  // numbers.size() is between 1 and 4 here, so the limit is 2^8 for four parts, 2^16 for three,
  // 2^24 for two and 2^32 for one.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) {
    return std::unexpected(UrlError::invalid_ipv4);
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) {
      text += '.';
    }
  }
  return Host{HostKind::ipv4, std::move(text)};
}

// ---------------------------------------------------------------- IPv6

using Ipv6Address = std::array<std::uint16_t, 8>;

// `piece` is the index of the next 16-bit piece to fill. `compress` remembers the piece index
// where "::" appeared, so the pieces after it can be moved to the end once the input is read.
std::optional<Ipv6Address> parse_ipv6_address(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // at() returns '\0' past the end, so one- and two-character look-ahead never reads outside the
  // input.
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  auto eof = [&] { return p >= input.size(); };

  // A leading ':' is only allowed as "::". After it, both piece and compress are 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') {
      return std::nullopt;
    }
    p += 2;
    ++piece;
    compress = piece;
  }
  while (!eof()) {
    if (piece == 8) {
      return std::nullopt;
    }
    // A ':' at the start of a piece means a second colon in a row, which is a "::" in the middle.
    // A second "::" fails.
    if (at(p) == ':') {
      if (compress) {
        return std::nullopt;
      }
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Each piece takes at most four hex digits. A fifth digit is left over and fails the check
    // below, because it is neither ':' nor the end.
    while (length < 4 && !eof() && is_ascii_hex_digit(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(at(p)));
      ++p;
      ++length;
    }
    // When a dot follows, the digits just read were really the start of a dotted IPv4 tail. The
    // parser backs up over them and re-reads them as decimal. The tail needs two pieces, so it
    // cannot start after piece 6.
    if (!eof() && at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) {
        return std::nullopt;
      }
      p -= length;
      if (piece > 6) {
        return std::nullopt;
      }
      int numbers_seen = 0;
      while (!eof()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (eof() || !is_ascii_digit(at(p))) {
          return std::nullopt;
        }
        while (!eof() && is_ascii_digit(at(p))) {
          const auto number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) {
            return std::nullopt;
          }
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
          ++piece;
        }
      }
      if (numbers_seen != 4) {
        return std::nullopt;
      }
      break;
    }
    // A single trailing ':' with nothing after it fails.
    if (!eof() && at(p) == ':') {
      ++p;
      if (eof()) {
        return std::nullopt;
      }
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Pieces written after the "::" are moved to the top of the array. For "1::2": address[0] is 1,
  // compress is 2, address[2] is 2 and piece ends at 3. One swap then moves the 2 into address[7],
  // giving 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// RFC 5952 text: lower-case hex, the first longest run of two or more zero
// pieces written as "::".
std::string serialise_ipv6(const Ipv6Address& address) {
  std::optional<std::size_t> compress;
  // best starts at 1, so only runs of two or more zero pieces qualify. The strict > keeps the
  // first of several equal runs. For [1,0,0,2,0,0,0,3], the run at 4 wins and the text is
  // "[1:0:0:2::3]".
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) {
      ++run;
    }
    if (run > best) {
      best = run;
      compress = i;
    }
    i += run == 0 ? 1 : run;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // The ':' that ends the previous piece supplies the other colon of "::". Only a run starting
      // at index 0 needs both colons written here.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Leading zero digits are skipped. shift == 0 still prints the last digit, so a zero piece
      // reads "0".
      if (digit != 0 || started || shift == 0) {
        out += hex[digit];
        started = true;
      }
    }
    if (i != 7) {
      out += ':';
    }
  }
  out += ']';
  return out;
}

// ---------------------------------------------------------------- domains

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The handle is built once, on the first call, and shared by every call after it. If ICU fails to
// open it, the handle stays null for the rest of the process, and every domain that needs ICU then
// fails with invalid_idna.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

// True when ASCII lower-casing gives the same result as the full mapping:
// an ASCII domain none of whose labels starts with "xn--".
bool is_plain_ascii_domain(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  for (std::string_view label : split_on_dots(domain)) {
    if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
        label[3] == '-') {
      return false;
    }
  }
  return true;
}

// UTS 46 processing without the hyphen and length checks, which hosts of
// URLs do not make.
std::expected<std::string, UrlError> domain_to_ascii(const std::string& domain) {
  std::string result;
  if (is_plain_ascii_domain(domain)) {
    result.reserve(domain.size());
    for (char c : domain) {
      result += ascii_lower(c);
    }
  } else {
    const UIDNA* idna = uts46();
    if (idna == nullptr) {
      return std::unexpected(UrlError::invalid_idna);
    }
    // The first buffer is a guess. On overflow, ICU returns the length it needs, and the call is
    // retried with that size plus one.
    result.resize(domain.size() * 4 + 64);
    while (true) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                    result.data(), static_cast<int32_t>(result.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(static_cast<std::size_t>(length) + 1);
        continue;
      }
      // Empty labels, length limits and hyphen positions are tolerated. Any other error flag from
      // ICU refuses the domain.
      constexpr uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                   UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                   UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
      if (U_FAILURE(status) || (info.errors & ~ignored) != 0) {
        return std::unexpected(UrlError::invalid_idna);
      }
      result.resize(static_cast<std::size_t>(length));
      break;
    }
  }
  // This catches an empty input, and also one that the mapping reduces to nothing.
  if (result.empty()) {
    return std::unexpected(UrlError::empty_host);
  }
  // The fast ASCII path passes through this check too, so a host such as "a b" fails here with
  // invalid_domain_character.
  for (char c : result) {
    if (is_forbidden_domain_code_point(c)) {
      return std::unexpected(UrlError::invalid_domain_character);
    }
  }
  return result;
}

// The host set does not contain '%', so existing escapes in an opaque host are kept. Only C0
// controls and non-ASCII bytes get encoded.
std::expected<Host, UrlError> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) {
      return std::unexpected(UrlError::invalid_domain_character);
    }
  }
  Host host{HostKind::opaque, {}};
  append_encoded(host.text, input, EncodeSet::c0_control);
  return host;
}

}  // namespace

std::expected<Host, UrlError> parse_host(std::string_view input, bool opaque) {
  // Brackets are stripped before IPv6 parsing. "[]" passes this check and then fails in the
  // parser, which needs eight pieces or a "::".
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) {
      return std::unexpected(UrlError::invalid_ipv6);
    }
    const auto address = parse_ipv6_address(input.substr(1, input.size() - 2));
    if (!address) {
      return std::unexpected(UrlError::invalid_ipv6);
    }
    return Host{HostKind::ipv6, serialise_ipv6(*address)};
  }
  // This runs after the bracket test, so bracketed hosts are read as IPv6 even for non-special
  // URLs.
  if (opaque) {
    return parse_opaque_host(input);
  }
  // Escapes are decoded first, and invalid UTF-8 is replaced with U+FFFD, so ICU always receives
  // well-formed UTF-8.
  const std::string domain = utf8_with_replacement(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) {
    return std::unexpected(ascii.error());
  }
  // The number test runs on the ASCII form, so anything the mapping turns into digits is also read
  // as IPv4.
  if (ends_in_a_number(*ascii)) {
    return parse_ipv4(*ascii);
  }
  return Host{HostKind::domain, std::move(*ascii)};
}

}  // namespace velmora::platform::url_detail

namespace velmora::platform {

bool is_ip_address_host(std::string_view host) {
  const bool bare_ipv6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
  const auto parsed = url_detail::parse_host(bare_ipv6 ? "[" + std::string{host} + "]" : std::string{host}, false);
  if (!parsed) {
    return parsed.error() == UrlError::invalid_ipv4;
  }
  return parsed->kind == HostKind::ipv4 || parsed->kind == HostKind::ipv6;
}

}  // namespace velmora::platform
