/*
 * Each deleter frees through crypto(), the same function table the library's objects are created
 * with, and std::unique_ptr gives every handle one owner that frees on reset or destruction.
 */
#pragma once
// Owning handles for the OpenSSL objects this library creates.

#include <memory>

#include <openssl/evp.h>

#include "crypto_library.hpp"

namespace velmora::signing::detail {

// unique_ptr never calls its deleter on nullptr, so the free functions only ever see a live
// object.
struct EvpPkeyFree {
  void operator()(EVP_PKEY* key) const { crypto().pkey_free(key); }
};
struct EvpPkeyCtxFree {
  void operator()(EVP_PKEY_CTX* context) const { crypto().pkey_ctx_free(context); }
};
struct EvpMdCtxFree {
  void operator()(EVP_MD_CTX* context) const { crypto().md_ctx_free(context); }
};

using EvpPkey = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;
using EvpPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, EvpPkeyCtxFree>;
using EvpMdCtx = std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree>;

}  // namespace velmora::signing::detail
