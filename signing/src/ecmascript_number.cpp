#include "ecmascript_number.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace velmora::signing::detail {

namespace {

constexpr double kTwoPow53 = 9007199254740992.0;

char* fill(char* out, char c, int count) {
  for (int i = 0; i < count; ++i) *out++ = c;
  return out;
}

char* copy(char* out, const char* from, int count) {
  std::memcpy(out, from, static_cast<std::size_t>(count));
  return out + count;
}

}  // namespace

std::size_t format_ecmascript_number(double d, char* out_begin) {
  char* out = out_begin;
  if (d == 0) {
    *out = '0';
    return 1;
  }
  if (d < 0) {
    *out++ = '-';
    d = -d;
  }
  // Integers below 2^53 are exact and their shortest digits are their own.
  if (d < kTwoPow53) {
    const auto u = static_cast<std::uint64_t>(d);
    if (static_cast<double>(u) == d) return static_cast<std::size_t>(std::to_chars(out, out + 20, u).ptr - out_begin);
  }

  // The shortest round-trip digits (nearest, ties to even), as "D.DDDe±X".
  char sci[kEcmaScriptNumberChars];
  const char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  char digits[20];
  int k = 0;
  const char* p = sci;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[k++] = *p;
  }
  ++p;
  const bool negative_exponent = *p == '-';
  ++p;
  int exponent = 0;
  std::from_chars(p, end, exponent);
  // n: the position of the decimal point counted from the left of the first digit.
  const int n = (negative_exponent ? -exponent : exponent) + 1;

  if (k <= n && n <= 21) {
    out = copy(out, digits, k);
    out = fill(out, '0', n - k);
  } else if (0 < n && n <= 21) {
    out = copy(out, digits, n);
    *out++ = '.';
    out = copy(out, digits + n, k - n);
  } else if (-6 < n && n <= 0) {
    *out++ = '0';
    *out++ = '.';
    out = fill(out, '0', -n);
    out = copy(out, digits, k);
  } else {
    *out++ = digits[0];
    if (k > 1) {
      *out++ = '.';
      out = copy(out, digits + 1, k - 1);
    }
    *out++ = 'e';
    *out++ = n - 1 >= 0 ? '+' : '-';
    out = std::to_chars(out, out + 4, n - 1 >= 0 ? n - 1 : 1 - n).ptr;
  }
  return static_cast<std::size_t>(out - out_begin);
}

bool is_ecmascript_form(std::string_view literal) {
  const char* p = literal.data();
  const char* const end = p + literal.size();
  if (p != end && *p == '-') ++p;
  const char* const integer = p;
  while (p != end && *p >= '0' && *p <= '9') ++p;
  const auto integer_digits = p - integer;
  if (integer_digits == 0) return false;
  if (p == end) {
    // An integer below 10^15, exact as a double; "-0" is written "0".
    return integer_digits <= 15 && !(integer_digits == 1 && *integer == '0' && integer != literal.data());
  }
  if (*p != '.') return false;  // an exponent
  const char* const fraction = ++p;
  while (p != end && *p >= '0' && *p <= '9') ++p;
  if (p != end || p == fraction || end[-1] == '0') return false;
  if (*integer != '0') return integer_digits + (end - fraction) <= 15;
  // Below 1: "0." and the zeros before the first significant digit, from 1e-6 up.
  const char* first = fraction;
  while (*first == '0') ++first;
  return first - fraction <= 5 && end - first <= 15;
}

}  // namespace velmora::signing::detail
