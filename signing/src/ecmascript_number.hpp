#pragma once
// Numbers in ECMAScript's Number-to-String form, as the canonical JSON form
// writes them.

#include <cstddef>

namespace velmora::signing::detail {

/// Room that format_ecmascript_number needs.
inline constexpr std::size_t kEcmaScriptNumberChars = 32;

/// Writes the finite double `d` into `out` (kEcmaScriptNumberChars bytes of
/// room) as ECMAScript's Number-to-String does: the shortest digits that read
/// back as `d`, positional from 1e-6 up to below 1e21, otherwise with an
/// exponent ("1e+21", "1.5e-7"); both zeros as "0". Returns the length.
std::size_t format_ecmascript_number(double d, char* out);

}  // namespace velmora::signing::detail
