// Byte lists read through the block step and its fallbacks against the
// general element-by-element reading: a reader handed the same text in
// windows too small for any fast step must give the same bytes or the same
// error, at the same place.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/detail/byte_list_block.hpp"
#include "velmora/model/detail/record_reader.hpp"

namespace velmora::model {
namespace {

// The document in windows of eight bytes, positions as in one slice.
class SmallWindowSource : public detail::SliceSource {
 public:
  static constexpr std::size_t kWindow = 8;
  static constexpr bool kRandomAccess = false;
  explicit SmallWindowSource(std::string_view bytes)
      : SliceSource(bytes), window_end_(begin() + std::min(bytes.size(), kWindow)) {}
  const std::uint8_t* end() const { return window_end_; }
  bool refill(const std::uint8_t*& p, const std::uint8_t*& e) {
    if (window_end_ == SliceSource::end()) return false;
    p = window_end_;
    window_end_ += std::min(kWindow, static_cast<std::size_t>(SliceSource::end() - window_end_));
    e = window_end_;
    return true;
  }

 private:
  const std::uint8_t* window_end_;
};

std::string outcome(const std::expected<std::vector<std::uint8_t>, JsonError>& r) {
  if (!r) return "error: " + r.error().text();
  std::string out;
  for (const std::uint8_t b : *r) out += std::to_string(b) + ",";
  return out;
}

std::string read_fast(std::string_view text) { return outcome(parse_blob_byte_list(text)); }

std::string read_general(std::string_view text) {
  SmallWindowSource source(text);
  return outcome(detail::read_document<true>(source, [](auto& reader) { return reader.read_byte_list(); }));
}

// A list of `count` random bytes laid out by `separator` after each comma,
// with `fault` (if any) in place of the text of element `at`.
std::string byte_list(std::mt19937& rng, std::size_t count, std::string_view separator, std::string_view fault,
                      std::size_t at) {
  std::string text = "[\n      ";
  for (std::size_t k = 0; k < count; ++k) {
    if (k != 0) {
      text += ',';
      text += separator;
    }
    text += k == at && !fault.empty() ? std::string(fault) : std::to_string(rng() % 256);
  }
  text += "\n    ]";
  return text;
}

TEST(ByteListBlock, ReadsAsTheGeneralStepsOnEveryLayoutAndFault) {
  std::mt19937 rng(20240517);
  const std::vector<std::string_view> separators = {
      "\n      ", "\n  ", "\n", "", " ", "   ", "\r\n\t\t   ", "\n                                  "};
  const std::vector<std::string_view> faults = {"",      "256", "999",   "1000", "007", "00",   "-1",    "1.5",
                                                "1e2",   "x",   "\"a\"", "2 5",  "5 ,", ",",    "[]",    "null",
                                                "25\n6", "1\t", " 1",    "0x1",  "+1",  "\x85", "25,,7", "256,1"};
  for (const std::string_view separator : separators) {
    for (const std::string_view fault : faults) {
      for (const std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{40}, std::size_t{300}}) {
        const std::size_t at = count == 1 ? 0 : rng() % count;
        const std::string text = byte_list(rng, count, separator, fault, at);
        EXPECT_EQ(read_fast(text), read_general(text)) << text;
      }
    }
  }
}

TEST(ByteListBlock, ReadsAsTheGeneralStepsAfterEveryCut) {
  // Every prefix of a list, so that each place of a list's end or of a
  // missing byte meets the block step at every offset.
  std::mt19937 rng(7);
  const std::string text = byte_list(rng, 60, "\n      ", "", 0);
  for (std::size_t n = 0; n <= text.size(); ++n) {
    const std::string_view cut(text.data(), n);
    ASSERT_EQ(read_fast(cut), read_general(cut)) << n;
  }
  // A byte changed at every place to each of a few others.
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const char c : {'0', '9', ',', ' ', '\n', ']', 'a', '\t', '2'}) {
      std::string changed = text;
      changed[at] = c;
      ASSERT_EQ(read_fast(changed), read_general(changed)) << changed;
    }
  }
}

TEST(ByteListBlock, BlocksOfCommasAreRefusedWhereverTheyStand) {
  // A block whose commas outnumber the elements a block can hold, after
  // each count of elements read before it: the elements gathered so far
  // fill the reader's room to every level (a fault once wrote past it).
  for (int n = 1; n < 600; ++n) {
    std::string text = "[";
    for (int k = 0; k < n; ++k) text += "\n      1,";
    text += "  " + std::string(70, ',') + "1]";
    ASSERT_EQ(read_fast(text), read_general(text)) << n;
  }
}

TEST(ByteListBlock, StepReadsPlainLinesAndRefusesTheRest) {
  // Room beyond the block, as the reader guarantees, and room for one
  // block's elements: one block is read. The step without the wider vectors
  // must read the same.
  auto step = [](std::string text) {
    text.resize(detail::kByteBlockReadable + 8, ' ');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto read_with = [&](auto scan) {
      std::uint8_t out[detail::kByteBlockMaxElements];
      const detail::ByteBlockStep s = scan(bytes, bytes + text.size(), out, sizeof out);
      std::string read = std::to_string(s.consumed) + ":";
      for (std::uint32_t k = 0; k < s.count; ++k) read += std::to_string(out[k]) + ",";
      return read;
    };
    const std::string read = read_with(detail::scan_byte_blocks);
    EXPECT_EQ(read_with(detail::byte_block::scan_blocks_baseline), read);
    return read;
  };
  EXPECT_EQ(step(",\n      1,\n      22,\n      255,\n      0"), "30:1,22,255,");
  EXPECT_EQ(step(" ,   7,   8]"), "6:7,");
  EXPECT_EQ(step(",\n      256,\n      1,"), "0:");
  EXPECT_EQ(step(",\n      01,\n      1,"), "0:");
  EXPECT_EQ(step(",\n      1 ,\n      1,"), "0:");
  EXPECT_EQ(step(",1,2,3,"), "0:");
  EXPECT_EQ(step(",  " + std::string(61, ',')), "0:");
  EXPECT_EQ(step("7,\n      1,"), "0:");
  EXPECT_EQ(step(",   9,\r\n  100,   x"), "13:9,100,");
  EXPECT_EQ(step(",\t\t\t9,\n      1,"), "0:");
  EXPECT_EQ(step(",\n      1,\n      2,\n      3,\n      4,\n      5,\n      6,\n      7,\n      8,"),
            "63:1,2,3,4,5,6,7,");
}

}  // namespace
}  // namespace velmora::model
