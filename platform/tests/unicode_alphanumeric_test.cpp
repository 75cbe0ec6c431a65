#include <gtest/gtest.h>

#include "velmora/platform/unicode.hpp"

namespace velmora::platform {
namespace {

TEST(UnicodeAlphanumeric, MeansAlphabeticOrNumeric) {
  for (const char32_t c : {U'a', U'Z', U'7', U'é', U'ß', U'中', U'٣', U'Ⅻ', U'½'}) {
    EXPECT_TRUE(is_alphanumeric(c)) << static_cast<std::uint32_t>(c);
  }
  for (const char32_t c : {U'-', U'_', U'.', U' ', U'/', U':', U'…', U'\u00a0', U'€'}) {
    EXPECT_FALSE(is_alphanumeric(c)) << static_cast<std::uint32_t>(c);
  }
}

TEST(UnicodeLowercase, AsciiAndTheRestOfUnicode) {
  EXPECT_EQ(to_lowercase("Llama-3 ABC"), "llama-3 abc");
  EXPECT_EQ(to_lowercase("ÄRGER Über ΟΔΟΣ"), "ärger über οδος");
}

}  // namespace
}  // namespace velmora::platform
