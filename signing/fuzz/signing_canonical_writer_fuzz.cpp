// The canonical form on any input: written straight from the text it equals
// the canonical form of the strictly read value (or both fail alike), also
// where arrays of 64 bytes and more are written in runs on helper threads,
// it reads back, and written again it is the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../../velmora-model/tests/support/small_runs.hpp"
#include "canonical_events.hpp"
#include "velmora/signing/canonical_json.hpp"
#include "velmora/signing/strict_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto first = velmora::signing::canonicalize(text);
  auto value = velmora::signing::parse_json_strict_text(text);
  if (first.has_value() != value.has_value()) std::abort();
  auto in_runs = velmora::signing::detail::canonical_text(text, velmora::model::test::small_runs(64));
  if (in_runs.has_value() != first.has_value()) std::abort();
  if (in_runs ? *in_runs != *first : in_runs.error().text() != first.error().text()) std::abort();
  if (!first) {
    if (first.error().text() != value.error().text()) std::abort();
    return 0;
  }
  auto of_value = velmora::signing::canonical_bytes_of_value(*value);
  if (!of_value || *of_value != *first) std::abort();
  auto second = velmora::signing::canonicalize(*first);
  if (!second || *second != *first) std::abort();
  return 0;
}
