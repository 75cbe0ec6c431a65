// Detached JWS checking on any text, against a fixed key and payload:
// nothing crashes, and every refusal is a malformed JWS with its reason or a
// signature that does not verify.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/signing/jws.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace {

// The public key and payload of RFC 7515 appendix A.3.
constexpr std::string_view kJwk = R"({"kty":"EC","crv":"P-256","x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU",)"
                                  R"("y":"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"})";
constexpr std::string_view kPayload =
    "{\"iss\":\"joe\",\r\n \"exp\":1300819380,\r\n \"http://example.com/is_root\":true}";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::signing;
  static const P256PublicKey key = *parse_p256_jwk(*parse_json_strict(kJwk));
  const std::string_view jws(reinterpret_cast<const char*>(data), size);
  auto checked = verify_detached_jws(jws, kPayload, key);
  if (!checked) {
    const TrustErrorKind kind = checked.error().kind();
    if (kind != TrustErrorKind::Jws && kind != TrustErrorKind::SignatureMismatch) std::abort();
    if (checked.error().text().empty()) std::abort();
  }
  return 0;
}
