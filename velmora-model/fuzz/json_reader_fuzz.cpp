// libFuzzer target for the JSON reader. Every input is read through each
// source and policy, and the results must agree:
//   - bytes with validation, repeated names last-wins or refused;
//   - text known to be UTF-8 (only for input that is), same result as bytes;
//   - the stream source in memory, in uneven chunks with interrupted reads,
//     and failing part-way: same value or message as bytes;
//   - every value read, written compact or indented, reads back to an equal
//     value and writes again to the same text;
//   - the input read as a byte list, through the fast path with each block
//     kernel the processor runs: same bytes or error as the general steps.
// Any disagreement aborts, which libFuzzer reports with the input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "byte_list_reads.hpp"
#include "stream_fakes.hpp"
#include "velmora/model/json_reader.hpp"
#include "velmora/model/json_writer.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/utf8.hpp"

namespace {

using namespace velmora;
using model::DuplicateNames;
using model::JsonError;
using model::JsonLayout;
using model::JsonValue;
using model::Utf8;
using Result = std::expected<JsonValue, JsonError>;

[[noreturn]] void fail(const char* what, const Result& a, const Result& b) {
  auto show = [](const Result& r) {
    return r ? model::to_json(*r, JsonLayout::Compact) : "error: " + r.error().text();
  };
  std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what, show(a).c_str(), show(b).c_str());
  std::abort();
}

/// Both read the same value, or both failed with the same message (and, when
/// `positions` is set, at the same place).
void expect_same(const char* what, const Result& a, const Result& b, bool positions) {
  if (a.has_value() != b.has_value()) fail(what, a, b);
  if (a) {
    if (!(*a == *b)) fail(what, a, b);
  } else if (positions ? !(a.error() == b.error()) : a.error().message != b.error().message) {
    fail(what, a, b);
  }
}

/// The value written in `layout` reads back equal and writes again unchanged.
void expect_round_trip(const JsonValue& v, JsonLayout layout) {
  const std::string text = model::to_json(v, layout);
  const Result back = model::parse_json(text, {Utf8::Validate, DuplicateNames::Refuse});
  if (!back || !(*back == v)) fail("written value does not read back", Result(v), back);
  if (model::to_json(*back, layout) != text) fail("rewritten value differs", Result(v), back);
}

bool is_repeated_name(const JsonError& e) { return e.message.starts_with("duplicate member name '"); }

/// Chunk sizes for the stream source, picked from the input so that the
/// fuzzer explores them too.
std::vector<std::size_t> chunks_for(std::string_view bytes) {
  std::size_t h = 1469598103934665603u;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211u;
  return {1 + h % 7, 1 + (h >> 8) % 61, 1 + (h >> 16) % 3};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const Result last_wins = model::parse_json(bytes, {Utf8::Validate, DuplicateNames::LastWins});
  const Result refuse = model::parse_json(bytes, {Utf8::Validate, DuplicateNames::Refuse});
  // Refusing repeated names changes nothing but turning a read into the
  // failure that names the repeated member.
  if (refuse || !is_repeated_name(refuse.error()))
    expect_same("repeated-name policies disagree", last_wins, refuse, true);

  if (platform::is_valid_utf8(bytes)) {
    expect_same("text and bytes disagree", last_wins,
                model::parse_json(bytes, {Utf8::Trusted, DuplicateNames::LastWins}), true);
    expect_same("text and bytes disagree (refusing repeated names)", refuse,
                model::parse_json(bytes, {Utf8::Trusted, DuplicateNames::Refuse}), true);
  }

  // The stream source: positions follow the one-byte stream reader, so only
  // values and messages are compared with the bytes source; chunkings of the
  // stream must agree with each other exactly.
  platform::MemoryInputStream memory(bytes);
  const Result streamed = model::parse_json(memory);
  expect_same("stream and bytes disagree", last_wins, streamed, false);

  model::test::ChunkedStream chunked(std::string(bytes), chunks_for(bytes));
  chunked.interrupt_every_read = (size % 2) == 1;
  expect_same("chunked and whole stream disagree", streamed, model::parse_json(chunked), true);

  model::test::ChunkedStream refusing(std::string(bytes), {1});
  expect_same("stream and bytes disagree (refusing repeated names)", refuse,
              model::parse_json(refusing, DuplicateNames::Refuse), false);

  if (size > 0) {
    // A read that fails before the end never yields a value, and its own
    // error carries no position.
    model::test::ChunkedStream failing(std::string(bytes), chunks_for(bytes));
    failing.fail_after = size / 2;
    const Result r = model::parse_json(failing);
    if (r) fail("a failed read yielded a value", r, streamed);
    if (r.error().message == model::test::kFailText && r.error().has_position())
      fail("a read failure carries a position", r, streamed);
  }

  if (last_wins) {
    expect_round_trip(*last_wins, JsonLayout::Compact);
    expect_round_trip(*last_wins, JsonLayout::Indented);
  }

  const std::string general = model::test::read_byte_list_general(bytes);
  for (const model::detail::ByteBlockKernel kernel : model::detail::byte_block_kernels()) {
    const std::string fast = model::test::read_byte_list_fast(bytes, kernel);
    if (fast != general) {
      std::fprintf(stderr, "byte list kernel %d and general steps disagree\n  fast:    %s\n  general: %s\n",
                   static_cast<int>(kernel), fast.c_str(), general.c_str());
      std::abort();
    }
  }
  return 0;
}
