// Strict base64url: the alphabet, lengths, trailing bits, and encoding
// without padding.

#include "velmora/signing/base64url.hpp"

#include <gtest/gtest.h>

namespace velmora::signing {
namespace {

// Folds success and failure into one string, so a single comparison checks either the decoded
// bytes or the exact error text.
std::string decoded(std::string_view text) {
  auto r = base64url_decode(text);
  if (!r) return "error: " + std::string(base64url_error_text(r.error()));
  return *r;
}

// Lengths 0 to 39 cover every remainder modulo 3. The values n * 37 + 250 wrap through char, so
// high bytes are included too.
TEST(Base64url, RoundTripsEveryLength) {
  std::string bytes;
  for (int n = 0; n < 40; ++n) {
    const std::string text = base64url_encode(bytes);
    EXPECT_EQ(text.find('='), std::string::npos);
    EXPECT_EQ(decoded(text), bytes) << text;
    bytes.push_back(static_cast<char>(n * 37 + 250));
  }
}

// The cases check that "-" and "_" decode, and that padding, "+", "/" and whitespace are refused.
// A length of 5 is invalid, while "Zh" and "Zm9" leave non-zero bits after the last whole byte.
TEST(Base64url, Table) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"", ""},
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Zm9v", "foo"},
      {"-_-_", "\xfb\xff\xbf"},
      {"Zg==", "error: invalid base64url character"},
      {"Zm9v+A", "error: invalid base64url character"},
      {"Zm9v/A", "error: invalid base64url character"},
      {"Zm 9v", "error: invalid base64url character"},
      {"Zm9v\n", "error: invalid base64url character"},
      {"Zm9vY", "error: invalid base64url length"},
      {"Zh", "error: base64url text has non-zero trailing bits"},
      {"Zm9", "error: base64url text has non-zero trailing bits"},
  };
  // The input text is streamed into each failure, so a failing case names itself.
  for (const auto& [text, expected] : cases) EXPECT_EQ(decoded(text), expected) << text;
}

}  // namespace
}  // namespace velmora::signing
