#include "p256.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/params.h>

#include <fmt/format.h>

namespace velmora::signing::detail {

EvpPkey p256_public_key(const Sec1Point& point) {
  EvpPkey key;
  EvpPkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1) {
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(point.data()),
                                          point.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) == 1) key.reset(raw);
  }
  if (key) {
    // Decoding the point already checks it; the public-key check says so
    // explicitly (coordinates in range, on the curve, of the group's order).
    EvpPkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) key.reset();
  }
  // Leave no refusal behind in the thread's error queue for the next user.
  ERR_clear_error();
  return key;
}

}  // namespace velmora::signing::detail

namespace velmora::signing::detail {

std::string alg_must_be_es256() { return fmt::format("alg must be \"{}\"", kEs256); }

}  // namespace velmora::signing::detail
