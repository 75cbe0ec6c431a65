#include "http_framing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {
namespace {

constexpr std::string_view unreadable =
    "the status line does not start with an HTTP version and a three-digit status code";
constexpr std::string_view code_run_on = "the status code is followed by neither a space nor the end of the line";
constexpr std::string_view not_a_number = "the Content-Length is not a decimal number";
constexpr std::string_view too_large = "the Content-Length is too large";
constexpr std::string_view differ = "the Content-Length values differ";

TEST(StatusLineFault, AThreeDigitCodeEndsAtASpaceOrTheEndOfTheLine) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"HTTP/1.1 200 OK\r\n", std::nullopt},
      {"HTTP/1.0 404 Not Found\r\n", std::nullopt},
      {"HTTP/1.1 200 \r\n", std::nullopt},
      {"HTTP/1.1 200\r\n", std::nullopt},
      {"HTTP/1.1 200\n", std::nullopt},
      {"HTTP/1.1 200", std::nullopt},
      {"HTTP/1.1 999 Odd\r\n", std::nullopt},
      {"HTTP/1.1 200garbage\r\n", code_run_on},
      {"HTTP/1.1 2000 OK\r\n", code_run_on},
      {"HTTP/1.1 200\tOK\r\n", code_run_on},
      {"HTTP/1.1 200\r\r\n", code_run_on},
      {"HTTP/1.1 404x Not Found\r\n", code_run_on},
      {"HTTP/1.1 20 OK\r\n", unreadable},
      {"HTTP/1.1 -20 Odd\r\n", unreadable},
      {"HTTP/1.1  200 OK\r\n", unreadable},
      {" HTTP/1.1 200 OK\r\n", unreadable},
      {"HTTP/11 200 OK\r\n", unreadable},
      {"http/1.1 200 OK\r\n", unreadable},
      {"", unreadable},
  };
  for (const auto& [line, fault] : cases) {
    EXPECT_EQ(status_line_fault(line), fault) << line;
  }
}

TEST(ContentLengthFault, OneDecimalLengthWithinRangeFramesTheBody) {
  struct Case {
    std::vector<HttpHeader> fields;
    std::optional<std::string_view> fault;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"Content-Length", "0"}}, std::nullopt},
      {{{"Content-Length", "2040"}}, std::nullopt},
      {{{"content-length", "007"}}, std::nullopt},
      {{{"Content-Length", "9223372036854775807"}}, std::nullopt},
      {{{"Content-Length", "5, 5"}}, std::nullopt},
      {{{"Content-Length", "5,5 ,\t5"}}, std::nullopt},
      {{{"Content-Length", "5"}, {"CONTENT-LENGTH", "5"}}, std::nullopt},
      {{{"Content-Length", "05"}, {"Content-Length", "5, 005"}}, std::nullopt},
      {{{"Content-Type", "text/plain"}, {"Content-Length", "12"}, {"X-Length", "abc"}}, std::nullopt},
      {{{"Content-Length", "9223372036854775808"}}, too_large},
      {{{"Content-Length", "18446744073709551616"}}, too_large},
      {{{"Content-Length", "1000000000000000000000000000000"}}, too_large},
      {{{"Content-Length", "0x7f8"}}, not_a_number},
      {{{"Content-Length", "2040x"}}, not_a_number},
      {{{"Content-Length", "+5"}}, not_a_number},
      {{{"Content-Length", "-5"}}, not_a_number},
      {{{"Content-Length", "5 5"}}, not_a_number},
      {{{"Content-Length", "5.0"}}, not_a_number},
      {{{"Content-Length", ""}}, not_a_number},
      {{{"Content-Length", "5,"}}, not_a_number},
      {{{"Content-Length", ", 5"}}, not_a_number},
      {{{"Content-Length", "5, , 5"}}, not_a_number},
      {{{"Content-Length", "\xd9\xa5"}}, not_a_number},
      {{{"Content-Length", "1020, 2040"}}, differ},
      {{{"Content-Length", "2040"}, {"Content-Length", "1020"}}, differ},
      {{{"Content-Length", "5"}, {"Content-Length", "5, 6"}}, differ},
      {{{"Content-Length", "5"}, {"Content-Length", "abc"}}, not_a_number},
      {{{"Content-Length", "5, 18446744073709551616"}}, too_large},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const HttpHeader& field : c.fields) shown += field.name + ": " + field.value + "|";
    EXPECT_EQ(content_length_fault(200, c.fields), c.fault) << shown;
  }
}

// A head that frames its body by other means is asked nothing of its
// Content-Length: chunked transfer coding, and the statuses without a body.
TEST(ContentLengthFault, IsNotAskedOfAHeadThatFramesItsBodyOtherwise) {
  const std::vector<HttpHeader> bad{{"Content-Length", "2040x"}, {"Content-Length", "1020"}};
  std::vector<HttpHeader> chunked = bad;
  chunked.push_back({"transfer-encoding", "chunked"});
  EXPECT_EQ(content_length_fault(200, chunked), std::nullopt);
  for (const long status : {100L, 103L, 199L, 204L, 304L}) {
    EXPECT_EQ(content_length_fault(status, bad), std::nullopt) << status;
  }
  for (const long status : {200L, 206L, 302L, 404L, 500L, 999L}) {
    EXPECT_EQ(content_length_fault(status, bad), not_a_number) << status;
  }
}

}  // namespace
}  // namespace velmora::platform
