#include "velmora/platform/unicode.hpp"

#include <unicode/uchar.h>

namespace velmora::platform {

bool is_unprintable(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  switch (u_charType(cp)) {
    case U_SPACE_SEPARATOR:
      return c != U' ';
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    default:
      break;
  }
  return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND);
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

}  // namespace velmora::platform
