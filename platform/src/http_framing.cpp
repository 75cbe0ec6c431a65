/*
 * Checks whether a response head can frame its body. The status line must carry an HTTP version
 * and a three-digit code. Each Content-Length member must be one decimal number that fits a signed
 * 64-bit count and equals every other member. Each check returns a fixed message for the first
 * fault it meets, or nothing. length_of reports through an out-parameter whether a member was not
 * a number or too large, so content_length_fault can pick its message.
 */
#include "http_framing.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "velmora/platform/unicode.hpp"

namespace velmora::platform {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The largest length that the HTTP library holds (a signed 64-bit count).
constexpr std::uint64_t largest_length = std::numeric_limits<std::int64_t>::max();

enum class LengthFault { NotANumber, TooLarge };

// The value of one member of a Content-Length list, with its blanks trimmed.
std::optional<std::uint64_t> length_of(std::string_view member, LengthFault& fault) {
  // An empty member, such as the middle of "5,,5", is not a number.
  if (member.empty()) {
    fault = LengthFault::NotANumber;
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : member) {
    if (!is_digit(c)) {
      fault = LengthFault::NotANumber;
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses a digit that would push value*10+digit past the largest length. With value
    // 922337203685477580, digit 7 gives (largest-7)/10 = 922337203685477580, so it is kept and
    // reaches the largest exactly; digit 8 gives 922337203685477579, so it is TooLarge.
    if (value > (largest_length - digit) / 10) {
      fault = LengthFault::TooLarge;
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

bool has_no_body(long status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

bool has_field(std::span<const HttpHeader> fields, std::string_view name) {
  return std::ranges::any_of(fields,
                             [&](const HttpHeader& field) { return equal_ignoring_ascii_case(field.name, name); });
}

std::optional<std::string_view> status_line_fault(std::string_view line) {
  constexpr std::string_view prefix = "HTTP/";
  // "HTTP/" DIGIT "." DIGIT SP 3DIGIT
  const bool readable = line.size() >= prefix.size() + 7 && line.starts_with(prefix) && is_digit(line[5]) &&
                        line[6] == '.' && is_digit(line[7]) && line[8] == ' ' && is_digit(line[9]) &&
                        is_digit(line[10]) && is_digit(line[11]);
  if (!readable) {
    return "the status line does not start with an HTTP version and a three-digit status code";
  }
  const std::string_view rest = line.substr(prefix.size() + 7);
  // "HTTP/1.1 200 OK" leaves " OK" and passes; "HTTP/1.1 2000" leaves "0" and fails.
  if (!rest.empty() && rest.front() != ' ' && rest != "\r\n" && rest != "\n") {
    return "the status code is followed by neither a space nor the end of the line";
  }
  return std::nullopt;
}

std::optional<std::string_view> content_length_fault(long status, std::span<const HttpHeader> fields) {
  // Such heads are accepted whatever their Content-Length says, even one that is not a number.
  if (has_no_body(status) || has_field(fields, "Transfer-Encoding")) {
    return std::nullopt;
  }
  std::optional<std::uint64_t> length;
  for (const HttpHeader& field : fields) {
    if (!equal_ignoring_ascii_case(field.name, "Content-Length")) continue;
    std::string_view list = field.value;
    for (;;) {
      const std::size_t comma = list.find(',');
      LengthFault fault{};
      // For the last member, comma is npos and substr takes the whole rest. "10, 10" yields 10
      // twice once blanks are trimmed.
      const auto value = length_of(trim_ascii_blanks(list.substr(0, comma)), fault);
      if (!value) {
        return fault == LengthFault::TooLarge ? "the Content-Length is too large"
                                              : "the Content-Length is not a decimal number";
      }
      // length outlives each field, so members of separate Content-Length fields are compared too;
      // "10" and "12" in two fields differ.
      if (length && *length != *value) {
        return "the Content-Length values differ";
      }
      length = value;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  // A head with no Content-Length at all is not a fault.
  return std::nullopt;
}

}  // namespace velmora::platform
