// Digest texts on any input: nothing crashes, an accepted digest is one of
// the three algorithms with lower-case hex of its length, and written back as
// "algorithm:hex" it parses to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/signing/digest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::signing;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_digest(text);
  if (!parsed) {
    if (parsed.error().text().empty()) std::abort();
    return 0;
  }
  const std::size_t length = parsed->algorithm == "sha256"   ? 64
                             : parsed->algorithm == "sha384" ? 96
                             : parsed->algorithm == "sha512" ? 128
                                                             : 0;
  if (length == 0 || parsed->value.size() != length) std::abort();
  for (char c : parsed->value) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
  }
  auto again = parse_digest(parsed->algorithm + ":" + parsed->value);
  if (!again || *again != *parsed) std::abort();
  (void)digest_matches(*parsed, text);
  return 0;
}
