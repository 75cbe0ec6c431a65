#include "p256.hpp"

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

namespace velmora::signing::detail {
namespace {

constexpr std::string_view kP256Keys = "P-256 keys";

// A key holding only the group P-256: creating the group computes its
// Montgomery forms, which every key made from it then shares. Made once;
// when the library cannot make it, the reason it gave.
struct Parameters {
  EVP_PKEY* key = nullptr;
  std::string reason;
};

const Parameters& p256_parameters() {
  static const Parameters parameters = [] {
    Parameters made;
    EvpPkeyCtx ctx(crypto().pkey_ctx_new_from_name(nullptr, "EC", nullptr));
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {crypto().param_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0), crypto().param_end()};
    if (!ctx || crypto().pkey_fromdata_init(ctx.get()) != 1 ||
        crypto().pkey_fromdata(ctx.get(), &made.key, EVP_PKEY_KEY_PARAMETERS, params) != 1) {
      made.key = nullptr;
      made.reason = take_error_reason();
    }
    return made;
  }();
  return parameters;
}

}  // namespace

std::expected<EvpPkey, TrustError> p256_public_key(const Sec1Point& point) {
  const Parameters& parameters = p256_parameters();
  if (parameters.key == nullptr) return std::unexpected(TrustError::crypto_library(kP256Keys, parameters.reason));
  EvpPkey key(crypto().pkey_dup(parameters.key));
  if (!key) return std::unexpected(failure_to_provide(kP256Keys));
  // Decoding the point checks that it lies on the curve (and is not the
  // point at infinity); P-256 has cofactor 1, so it is of the group's order.
  if (crypto().pkey_set1_encoded_public_key(key.get(), point.data(), point.size()) != 1) key.reset();
  crypto().clear_errors();
  return key;
}

}  // namespace velmora::signing::detail

namespace velmora::signing::detail {

std::string alg_must_be_es256() { return fmt::format("alg must be \"{}\"", kEs256); }

}  // namespace velmora::signing::detail
