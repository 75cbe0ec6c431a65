/*
 * Builds the wording of type and value errors. A string is shown in quotes with its special
 * characters escaped, and a JSON value is named by its kind, with its value for scalars. The
 * invalid_* helpers join what was found to what was expected in one sentence.
 */
#include "velmora/model/describe.hpp"

#include <fmt/format.h>

#include "velmora/model/json_writer.hpp"
#include "velmora/platform/unicode.hpp"

namespace velmora::model {

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  out.reserve(text.size() + 10);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    // Decode one character (the text is UTF-8).
    char32_t cp = c;
    std::size_t len = 1;
    // The lead byte picks the length when enough bytes follow; e.g. C3 A9 gives (0x03 << 6) | 0x29
    // = 0xE9 with len 2. A byte below 0xC0, or one at the text's last position, stands for itself.
    if (c >= 0xF0 && i + 3 < n) {
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      len = 4;
    } else if (c >= 0xE0 && i + 2 < n) {
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      len = 3;
    } else if (c >= 0xC0 && i + 1 < n) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      len = 2;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
      case '\n':
      case '\r':
      case 0:
        // These four always take the escaped form, whether or not is_unprintable would flag them.
        platform::append_quoted_escape(out, cp);
        break;
      default:
        if (platform::is_unprintable(cp)) {
          platform::append_quoted_escape(out, cp);
        } else {
          // Copies the character's original bytes rather than encoding cp again.
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

std::string describe_found(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Bool:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case JsonValue::Kind::Unsigned:
      return fmt::format("integer `{}`", value.as_unsigned());
    case JsonValue::Kind::Signed:
      return fmt::format("integer `{}`", value.as_signed());
    case JsonValue::Kind::Double:
      return fmt::format("floating point `{}`", format_double(value.as_double()));
    case JsonValue::Kind::String:
      return describe_string(value.as_string());
    case JsonValue::Kind::Array:
      return "sequence";
    case JsonValue::Kind::Object:
      return "map";
  }
  return {};
}

// E.g. found "map" and expected "a string" give "invalid type: map, expected a string".
std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

}  // namespace velmora::model
