#pragma once
// Answers written byte for byte, for the tests of what a client makes of a
// head that cannot frame the body after it.

#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

/// `status_line`, a JSON content type, the head fields `fields` (each ended
/// by CRLF), the blank line and `body`.
inline std::string raw_answer(const std::string& status_line, const std::string& fields, const std::string& body) {
  return status_line + "\r\nContent-Type: application/json\r\n" + fields + "\r\n" + body;
}

/// By name, answers with `body` of 2040 bytes that a client must take as a
/// failed exchange: a Content-Length out of range, repeated or listed with
/// different values, not a decimal number, and a status code run on into
/// other text.
inline std::vector<std::pair<std::string, std::string>> badly_framed_answers(const std::string& body) {
  const std::string ok = "HTTP/1.1 200 OK";
  return {
      {"two-to-the-64", raw_answer(ok, "Content-Length: 18446744073709551616\r\n", body)},
      {"ten-to-the-30", raw_answer(ok, "Content-Length: 1000000000000000000000000000000\r\n", body)},
      {"repeated", raw_answer(ok, "Content-Length: 2040\r\nContent-Length: 1020\r\n", body)},
      {"listed", raw_answer(ok, "Content-Length: 1020, 2040\r\n", body)},
      {"hex", raw_answer(ok, "Content-Length: 0x7f8\r\n", body)},
      {"suffixed", raw_answer(ok, "Content-Length: 2040x\r\n", body)},
      {"run-on", raw_answer("HTTP/1.1 200garbage", "Content-Length: 2040\r\n", body)},
  };
}

}  // namespace velmora::testing
