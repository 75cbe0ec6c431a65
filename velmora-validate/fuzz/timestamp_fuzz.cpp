// RFC 3339 date-times on any text: nothing crashes, and an accepted text
// names an instant between the first day of year 0000 and the last of 9999
// (widened by a day of offsets), with fewer than a second of nanoseconds.
// Letter case does not change the instant.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velmora/validate/timestamp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::validate;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto instant = parse_rfc3339(text);
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto upper_instant = parse_rfc3339(upper);
  if (instant != upper_instant) std::abort();
  if (!instant) return 0;
  constexpr std::int64_t kDay = 86400;
  constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
  if (instant->nanoseconds >= 1'000'000'000u) std::abort();
  if (instant->seconds < kFirst - kDay || instant->seconds > kLast + kDay) std::abort();
  return 0;
}
