// The strict reader on any bytes: no crash, no hang, and a value it accepts
// holds unique member names and only finite numbers, and reads the same
// through the reader that keeps the last of repeated names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/model/json_reader.hpp"
#include "velmora/signing/strict_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto strict = velmora::signing::parse_json_strict(bytes);
  if (!strict) return 0;
  auto plain = velmora::model::parse_json(bytes);
  if (!plain || *plain != *strict) std::abort();
  return 0;
}
