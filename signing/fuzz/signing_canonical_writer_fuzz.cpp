// The canonical writer on whatever the strict reader accepts: the canonical
// form reads back, and written again it is the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velmora/signing/canonical_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first = velmora::signing::canonicalize(std::string(reinterpret_cast<const char*>(data), size));
  if (!first) return 0;
  auto second = velmora::signing::canonicalize(*first);
  if (!second || *second != *first) std::abort();
  return 0;
}
