#pragma once
// Numbers in ECMAScript's Number-to-String form, as the canonical JSON form
// writes them.

#include <cstddef>
#include <string_view>

namespace velmora::signing::detail {

/// Room that format_ecmascript_number needs.
inline constexpr std::size_t kEcmaScriptNumberChars = 32;

/// Writes the finite double `d` into `out` (kEcmaScriptNumberChars bytes of
/// room) as ECMAScript's Number-to-String does: the shortest digits that read
/// back as `d`, positional from 1e-6 up to below 1e21, otherwise with an
/// exponent ("1e+21", "1.5e-7"); both zeros as "0". Returns the length.
std::size_t format_ecmascript_number(double d, char* out);

/// Whether the JSON number literal `literal` is already what
/// format_ecmascript_number writes for the double nearest to it. True only
/// for literals of at most 15 significant digits (which name their double
/// alone, so that they are its shortest digits) written positionally as that
/// form writes them: an integer other than "-0", or a fraction without
/// trailing zeros and, below 1, with at most five zeros after the point.
bool is_ecmascript_form(std::string_view literal);

}  // namespace velmora::signing::detail
