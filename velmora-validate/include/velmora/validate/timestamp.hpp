#pragma once
// RFC 3339 date-times as instants in UTC.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::validate {

/// An instant: whole seconds since 1970-01-01T00:00:00Z (negative before it)
/// and the nanoseconds into the next second. Orders as time does.
struct UtcDateTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  friend auto operator<=>(const UtcDateTime&, const UtcDateTime&) = default;
};

/// The instant that `text` names when it is an RFC 3339 date-time
/// ("2024-01-01T00:00:00Z", "2024-01-01t00:00:00.5+02:00"), with its offset
/// applied; nothing for any other text. Years run from 0000 to 9999, the
/// fraction may have any number of digits (nanoseconds are kept), and a
/// leap second 60 is accepted in the last minute of a UTC day, where it
/// counts as the last nanosecond of that minute.
std::optional<UtcDateTime> parse_rfc3339(std::string_view text);

/// The instant of a system clock reading.
UtcDateTime utc_date_time(std::chrono::system_clock::time_point time);

}  // namespace velmora::validate
