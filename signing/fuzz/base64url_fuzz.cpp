// Strict base64url on any text: nothing crashes, a text that decodes is the
// one encoding of its bytes, and any bytes encode to a text that decodes back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/signing/base64url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::signing;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto decoded = base64url_decode(bytes)) {
    if (base64url_encode(*decoded) != bytes) std::abort();
  } else if (base64url_error_text(decoded.error()).empty()) {
    std::abort();
  }
  auto back = base64url_decode(base64url_encode(bytes));
  if (!back || *back != bytes) std::abort();
  return 0;
}
