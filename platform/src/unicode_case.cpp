/*
 * Lower-cases UTF-8 text and classifies code points as letters or numbers, both through ICU.
 * to_lower_case folds only A to Z byte by byte when every byte is below 0x80, and otherwise hands
 * the text to an ICU case map kept once per thread.
 */
#include "velmora/platform/unicode_case.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>

namespace velmora::platform {
namespace {

struct CaseMapDeleter {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lower-cases the runs of valid UTF-8 through ICU; an invalid byte is kept.
std::string lower_utf8(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // Opened once per thread with the root locale; every later call on that thread reuses it, and
  // CaseMapDeleter closes it when the thread ends.
  thread_local const std::unique_ptr<UCaseMap, CaseMapDeleter> map{ucasemap_open("", 0, &status)};
  // Lower-casing can lengthen UTF-8, so the first try allows one and a half times the input plus
  // 16 bytes: 10 bytes give 31.
  std::string out(text.size() + text.size() / 2 + 16, '\0');
  for (;;) {
    // An ICU call returns at once if it is given a failure code, so the status is reset before
    // each attempt.
    status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                                text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU reports the full length it needs, so the buffer is grown to exactly that
      // and the call repeated.
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
}

}  // namespace

std::string to_lower_case(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return lower_utf8(text);
}

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace velmora::platform
