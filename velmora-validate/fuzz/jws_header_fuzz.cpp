// The protected header of a JWS on any text: nothing crashes, every refusal
// has a text, and an accepted header has an alg, and alg, kid and typ are
// the header's own string members.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velmora/validate/jws_header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::validate;
  const std::string_view jws(reinterpret_cast<const char*>(data), size);
  std::size_t pieces = 0;
  for (std::string_view piece : split_dots(jws)) pieces += 1 + piece.size();
  if (pieces != jws.size() + 1) std::abort();
  (void)is_detached_compact(jws);
  auto header = parse_jws_header(jws);
  if (!header) {
    if (header.error().text().empty()) std::abort();
    return 0;
  }
  if (header->alg.empty()) std::abort();
  for (auto [name, field] : {std::pair<std::string_view, const std::string*>{"alg", &header->alg},
                             {"kid", &header->kid},
                             {"typ", &header->typ}}) {
    auto member = header_string_member(header->members, name);
    if (!member || *member != *field) std::abort();
  }
  return 0;
}
