/*
 * Parses strict RFC 3339 date-times into seconds since the Unix epoch plus nanoseconds, and
 * converts a system clock reading into the same form. parse_rfc3339 reads each field in a fixed
 * order using small cursor helpers that advance only on success. It then checks the ranges against
 * the real calendar and moves local time to UTC by subtracting the offset.
 */
#include "velmora/validate/timestamp.hpp"

namespace velmora::validate {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given civil date of the proleptic Gregorian calendar.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at the end of the year. For example, 1970-01-01
  // gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 and 2024 are leap years, and 1900 is not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Reads `n` ASCII digits at `pos`, advancing it; false when they are not there.
bool digits(std::string_view s, std::size_t& pos, std::size_t n, unsigned& out) {
  // pos never moves past the end of the string, so this subtraction cannot wrap around.
  if (s.size() - pos < n) return false;
  unsigned v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool literal(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

bool either(std::string_view s, std::size_t& pos, char upper, char lower) {
  return literal(s, pos, upper) || literal(s, pos, lower);
}

}  // namespace

std::optional<UtcDateTime> parse_rfc3339(std::string_view s) {
  std::size_t pos = 0;
  unsigned year, month, day, hour, minute, second;
  // The year is exactly four digits, so only 0000 to 9999 parse. The separator between date and
  // time may be 'T' or 't'.
  if (!digits(s, pos, 4, year) || !literal(s, pos, '-') || !digits(s, pos, 2, month) || !literal(s, pos, '-') ||
      !digits(s, pos, 2, day) || !either(s, pos, 'T', 't') || !digits(s, pos, 2, hour) || !literal(s, pos, ':') ||
      !digits(s, pos, 2, minute) || !literal(s, pos, ':') || !digits(s, pos, 2, second)) {
    return std::nullopt;
  }
  // Second 60 passes here and is checked against the UTC minute further down.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  std::uint32_t nanos = 0;
  if (literal(s, pos, '.')) {
    const std::size_t start = pos;
    // Each digit weighs a tenth of the one before it. After the ninth digit the scale reaches 0,
    // so ".5" gives 500000000 and any digits beyond nanoseconds are dropped.
    std::uint32_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += static_cast<std::uint32_t>(s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  std::int64_t offset = 0;
  if (!either(s, pos, 'Z', 'z')) {
    if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
    const bool negative = s[pos++] == '-';
    unsigned oh, om;
    if (!digits(s, pos, 2, oh) || !literal(s, pos, ':') || !digits(s, pos, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // A negative offset means local time is behind UTC. "-05:00" gives -18000, and subtracting
    // that adds five hours.
    offset = (static_cast<std::int64_t>(oh) * 60 + om) * 60 * (negative ? -1 : 1);
  }
  // Any text left after the offset makes the whole parse fail.
  if (pos != s.size()) return std::nullopt;

  const std::int64_t local_minute =
      days_from_civil(year, month, day) * kSecondsPerDay + static_cast<std::int64_t>(hour) * 3600 + minute * 60;
  const std::int64_t utc_minute = local_minute - offset;
  if (second == 60) {
    // A leap second exists only as the 61st second of a UTC day's last minute.
    const std::int64_t of_day = ((utc_minute % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
    if (of_day != kSecondsPerDay - 60) return std::nullopt;
    // A leap second becomes the last nanosecond of 23:59:59, so it sorts after every other instant
    // of that minute. "15:59:60-08:00" is accepted because it falls at 23:59 UTC.
    return UtcDateTime{utc_minute + 59, 999'999'999};
  }
  return UtcDateTime{utc_minute + second, nanos};
}

UtcDateTime utc_date_time(std::chrono::system_clock::time_point time) {
  // Using floor rather than truncation keeps nanos in 0 to 999999999 before 1970. Half a second
  // before the epoch gives -1 s and 500000000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time - seconds);
  return UtcDateTime{seconds.time_since_epoch().count(), static_cast<std::uint32_t>(nanos.count())};
}

}  // namespace velmora::validate
