#include <gtest/gtest.h>

#include "velmora/platform/http.hpp"

namespace velmora::platform {
namespace {

TEST(HttpStatus, StandardCodesHaveTheirPhrase) {
  const std::pair<std::uint16_t, std::string_view> cases[] = {
      {100, "Continue"},
      {200, "OK"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {308, "Permanent Redirect"},
      {404, "Not Found"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [status, phrase] : cases) {
    EXPECT_EQ(reason_phrase(status), phrase) << status;
  }
}

TEST(HttpStatus, CodesWithoutAPhraseHaveNone) {
  for (const std::uint16_t status : {0, 99, 209, 306, 418, 599, 999}) {
    EXPECT_EQ(reason_phrase(status), std::nullopt) << status;
  }
}

TEST(HttpStatus, StatusTextJoinsCodeAndPhrase) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(HttpError, TextEmbedsTheDetailAfterTheKind) {
  EXPECT_EQ((HttpError{HttpErrorKind::RedirectRefused, "too many redirects", "https://a.example/"}.text()),
            "redirect refused: too many redirects");
  EXPECT_EQ((HttpError{HttpErrorKind::Timeout, "", ""}.text()), "timed out");
}

}  // namespace
}  // namespace velmora::platform
