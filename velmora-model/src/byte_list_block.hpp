#pragma once
// The block step of byte-list reading and its kernels, for the reader's
// byte-list runs and for the tests and fuzz programs that compare the
// kernels. The step reads 64 bytes at once of a list laid out one element
// per line (as the indented writer lays it out); anything else is left to
// the reader's element-by-element steps.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::model::detail {

/// Bytes looked at by one step.
inline constexpr std::size_t kByteBlock = 64;
/// Bytes that must be readable from the start of a step.
inline constexpr std::size_t kByteBlockReadable = kByteBlock;
/// The most elements one step appends.
inline constexpr std::size_t kByteBlockMaxElements = kByteBlock / 2;

/// What one step read: the bytes consumed and the elements appended.
struct ByteBlockStep {
  std::uint32_t consumed = 0;
  std::uint32_t count = 0;
};

/// The kernels that sort a block's bytes into classes: the portable one
/// (16-byte vectors where the target has them, else byte by byte) and the
/// one with 32-byte AVX2 vectors.
enum class ByteBlockKernel : std::uint8_t { Portable, Avx2 };

/// The kernels this processor runs, the portable one first.
std::vector<ByteBlockKernel> byte_block_kernels();

/// Makes every later byte-list read, on any thread, use `kernel` (one of
/// byte_block_kernels()), or again the one chosen for this processor when
/// it is empty. For tests and fuzz programs that compare the kernels; not
/// to be called while another thread reads.
void force_byte_block_kernel(std::optional<ByteBlockKernel> kernel);

/// Reads the elements of a byte list that stand in the 64 bytes at `q`,
/// where an element was read last: whitespace, a comma, and then elements
/// each followed by a comma, each an integer from 0 to 255 written with one
/// to three digits and no leading zero, with spaces before it that make
/// three bytes together (as on an indented line); then the same from the
/// end of the last of them, for as long as there are kByteBlockReadable
/// bytes before `end` and room for kByteBlockMaxElements more values of the
/// `room` at `out`. Appends the values and consumes up to the end of the
/// last element read, before its comma. A block reads nothing unless every
/// byte up to there is of that grammar and at least one element qualifies.
/// `kernel` must be one of byte_block_kernels().
ByteBlockStep scan_byte_blocks(ByteBlockKernel kernel, const std::uint8_t* q, const std::uint8_t* end,
                               std::uint8_t* out, std::size_t room);

}  // namespace velmora::model::detail
