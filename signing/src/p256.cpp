#include "p256.hpp"

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

namespace velmora::signing::detail {
namespace {

// A key holding only the group P-256: creating the group computes its
// Montgomery forms, which every key made from it then shares.
EVP_PKEY* p256_parameters() {
  static EVP_PKEY* const parameters = [] {
    EVP_PKEY* raw = nullptr;
    EvpPkeyCtx ctx(crypto().pkey_ctx_new_from_name(nullptr, "EC", nullptr));
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {crypto().param_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0), crypto().param_end()};
    if (!ctx || crypto().pkey_fromdata_init(ctx.get()) != 1 ||
        crypto().pkey_fromdata(ctx.get(), &raw, EVP_PKEY_KEY_PARAMETERS, params) != 1) {
      raw = nullptr;
    }
    return raw;
  }();
  return parameters;
}

}  // namespace

EvpPkey p256_public_key(const Sec1Point& point) {
  EvpPkey key;
  if (EVP_PKEY* parameters = p256_parameters()) {
    key.reset(crypto().pkey_dup(parameters));
    // Decoding the point checks that it lies on the curve (and is not the
    // point at infinity); P-256 has cofactor 1, so it is of the group's order.
    if (key && crypto().pkey_set1_encoded_public_key(key.get(), point.data(), point.size()) != 1) key.reset();
  }
  crypto().clear_errors();
  return key;
}

}  // namespace velmora::signing::detail

namespace velmora::signing::detail {

std::string alg_must_be_es256() { return fmt::format("alg must be \"{}\"", kEs256); }

}  // namespace velmora::signing::detail
