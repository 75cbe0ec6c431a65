// Byte lists read through the block step and its fallbacks against the
// general element-by-element reading: a reader handed the same text in
// windows too small for any fast step must give the same bytes or the same
// error, at the same place.

#include "byte_list_block.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "byte_list_reads.hpp"

namespace velmora::model {
namespace {

using detail::ByteBlockKernel;
using test::read_byte_list_general;

std::string kernel_name(const testing::TestParamInfo<ByteBlockKernel>& info) {
  return info.param == ByteBlockKernel::Avx2 ? "Avx2" : "Portable";
}

// Each case runs with every block kernel that this processor runs.
class ByteListBlock : public testing::TestWithParam<ByteBlockKernel> {
 protected:
  std::string read_fast(std::string_view text) const { return test::read_byte_list_fast(text, GetParam()); }
};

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

TEST_P(ByteListBlock, ReadsAsTheGeneralStepsOnEveryLayoutAndFault) {
  std::mt19937 rng(20240517);
  const std::vector<std::string_view> separators = {
      "\n      ", "\n  ", "\n", "", " ", "   ", "\r\n\t\t   ", "\n                                  "};
  const std::vector<std::string_view> faults = {
      "",      "256",  "999",   "1000",  "007",  "00",     "-1",    "1.5",   "1e2",     "x",
      "\"a\"", "2 5",  "5 ,",   ",",     "[]",   "null",   "25\n6", "1\t",   " 1",      "0x1",
      "+1",    "\x85", "25,,7", "256,1", "\x01", "\x01 1", "1\x01", "\x0b2", "\x0d\x01"};
  for (const std::string_view separator : separators) {
    for (const std::string_view fault : faults) {
      for (const std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{40}, std::size_t{300}}) {
        const std::size_t at = count == 1 ? 0 : rng() % count;
        const std::string text = byte_list(rng, count, separator, fault, at);
        EXPECT_EQ(read_fast(text), read_byte_list_general(text)) << text;
      }
    }
  }
}

TEST_P(ByteListBlock, ReadsAsTheGeneralStepsAfterEveryCut) {
  // Every prefix of a list, so that each place of a list's end or of a
  // missing byte meets the block step at every offset.
  std::mt19937 rng(7);
  const std::string text = byte_list(rng, 60, "\n      ", "", 0);
  for (std::size_t n = 0; n <= text.size(); ++n) {
    const std::string_view cut(text.data(), n);
    ASSERT_EQ(read_fast(cut), read_byte_list_general(cut)) << n;
  }
  // A byte changed at every place to each of a few others.
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const char c : {'0', '9', ',', ' ', '\n', ']', 'a', '\t', '2'}) {
      std::string changed = text;
      changed[at] = c;
      ASSERT_EQ(read_fast(changed), read_byte_list_general(changed)) << changed;
    }
  }
}

TEST_P(ByteListBlock, BlocksOfCommasAreRefusedWhereverTheyStand) {
  // A block whose commas outnumber the elements a block can hold, after
  // each count of elements read before it: the elements gathered so far
  // fill the reader's room to every level (a fault once wrote past it).
  for (int n = 1; n < 600; ++n) {
    std::string text = "[";
    for (int k = 0; k < n; ++k) text += "\n      1,";
    text += "  " + std::string(70, ',') + "1]";
    ASSERT_EQ(read_fast(text), read_byte_list_general(text)) << n;
  }
}

TEST_P(ByteListBlock, StepReadsPlainLinesAndRefusesTheRest) {
  // Room beyond the block, as the reader guarantees, and room for one
  // block's elements: one block is read.
  auto step = [&](std::string text) {
    text.resize(detail::kByteBlockReadable + 8, ' ');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto read_with = [&](auto scan) {
      std::uint8_t out[detail::kByteBlockMaxElements];
      const detail::ByteBlockStep s = scan(bytes, bytes + text.size(), out, sizeof out);
      std::string read = std::to_string(s.consumed) + ":";
      for (std::uint32_t k = 0; k < s.count; ++k) read += std::to_string(out[k]) + ",";
      return read;
    };
    return read_with([&](auto... args) { return detail::scan_byte_blocks(GetParam(), args...); });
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

INSTANTIATE_TEST_SUITE_P(Kernels, ByteListBlock, testing::ValuesIn(detail::byte_block_kernels()), kernel_name);

}  // namespace
}  // namespace velmora::model
