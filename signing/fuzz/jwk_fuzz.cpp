// The P-256 JWK reader on any text read strictly as JSON: nothing crashes,
// every refusal has a text, and an accepted key holds the point that its x
// and y name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velmora/signing/base64url.hpp"
#include "velmora/signing/jwk.hpp"
#include "velmora/signing/strict_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::signing;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto jwk = parse_json_strict(bytes);
  if (!jwk) return 0;
  auto key = parse_p256_jwk(*jwk);
  if (!key) {
    if (key.error().text().empty()) std::abort();
    return 0;
  }
  const auto& point = key->sec1_point();
  const std::string_view raw(reinterpret_cast<const char*>(point.data()), point.size());
  const auto* x = jwk->as_object().find("x");
  const auto* y = jwk->as_object().find("y");
  if (point[0] != 0x04 || !x || !y || !x->if_string() || !y->if_string()) std::abort();
  if (base64url_encode(raw.substr(1, 32)) != *x->if_string() || base64url_encode(raw.substr(33, 32)) != *y->if_string())
    std::abort();
  return 0;
}
