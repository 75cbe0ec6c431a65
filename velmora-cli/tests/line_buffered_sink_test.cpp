// Standard output's line buffering: complete lines pass at once, a partial
// line waits for its end, for flush() or for the buffer to fill.

#include "lib/line_buffered_sink.hpp"

#include <gtest/gtest.h>

namespace velmora::cli {
namespace {

// Records every write it receives.
struct RecordingSink final : platform::OutputSink {
  std::vector<std::string> writes;
  std::expected<void, platform::IoError> write_all(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return {};
  }
};

TEST(LineBufferedSink, PassesWholeLinesAndKeepsTheRest) {
  struct Step {
    std::string write;  // "<flush>" flushes
    std::vector<std::string> passed;
  };
  const std::vector<Step> steps = {
      {"one\n", {"one\n"}},
      {"two", {}},
      {" halves\nthree", {"two halves\n"}},
      {"", {}},
      {"\n", {"three\n"}},
      {"a\nb\nc", {"a\nb\n"}},
      {"<flush>", {"c"}},
      {"d", {}},
      {"e\nf\ng\nh", {"de\n", "f\ng\n"}},  // lines after the kept one pass uncopied
      {"<flush>", {"h"}},
      {"<flush>", {}},
      {"0123456789ABCDEF", {}},                                 // fills the 16-byte buffer exactly
      {"x", {"0123456789ABCDEF"}},                              // one byte more pushes it out
      {"0123456789ABCDEFGHIJ", {"x", "0123456789ABCDEFGHIJ"}},  // too big to keep
  };
  RecordingSink inner;
  LineBufferedSink sink(inner, 16);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.write);
    inner.writes.clear();
    ASSERT_TRUE(step.write == "<flush>" ? sink.flush() : sink.write_all(step.write));
    EXPECT_EQ(inner.writes, step.passed);
  }
}

TEST(LineBufferedSink, ReportsTheFirstFailure) {
  struct ClosedSink final : platform::OutputSink {
    std::expected<void, platform::IoError> write_all(std::string_view) override {
      return std::unexpected(platform::IoError::from_errno(EPIPE));
    }
  } closed;
  LineBufferedSink sink(closed);
  EXPECT_TRUE(sink.write_all("partial"));
  const auto written = sink.write_all(" line\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, EPIPE);
}

}  // namespace
}  // namespace velmora::cli
