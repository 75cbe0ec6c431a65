#pragma once
// OpenSSL's crypto library is loaded when the first digest or signature
// needs it, not when the program starts: its tables of pointers (about
// 340 KiB) would otherwise be relocated, page by page, at every start, also
// for commands that never hash. Its functions are reached through the table
// below, taken from the loaded library by name; the program neither links
// nor defines any of them.

#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/params.h>

#include "velmora/signing/trust_error.hpp"

namespace velmora::signing::detail {

/// The functions of the crypto library that this library calls.
struct CryptoLibrary {
  void (*clear_errors)() = nullptr;                                // ERR_clear_error
  unsigned long (*get_error)() = nullptr;                          // ERR_get_error
  const char* (*reason_error_string)(unsigned long) = nullptr;     // ERR_reason_error_string
  void (*error_string_n)(unsigned long, char*, size_t) = nullptr;  // ERR_error_string_n

  const EVP_MD* (*sha256)() = nullptr;
  const EVP_MD* (*sha384)() = nullptr;
  const EVP_MD* (*sha512)() = nullptr;
  EVP_MD* (*md_fetch)(OSSL_LIB_CTX*, const char*, const char*) = nullptr;
  EVP_MD_CTX* (*md_ctx_new)() = nullptr;
  void (*md_ctx_free)(EVP_MD_CTX*) = nullptr;
  int (*digest)(const void*, size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*) = nullptr;
  int (*digest_init_ex)(EVP_MD_CTX*, const EVP_MD*, ENGINE*) = nullptr;
  int (*digest_init_ex2)(EVP_MD_CTX*, const EVP_MD*, const OSSL_PARAM*) = nullptr;
  int (*digest_update)(EVP_MD_CTX*, const void*, size_t) = nullptr;
  int (*digest_final_ex)(EVP_MD_CTX*, unsigned char*, unsigned int*) = nullptr;

  void (*pkey_free)(EVP_PKEY*) = nullptr;
  EVP_PKEY* (*pkey_dup)(EVP_PKEY*) = nullptr;
  int (*pkey_set1_encoded_public_key)(EVP_PKEY*, const unsigned char*, size_t) = nullptr;
  EVP_PKEY_CTX* (*pkey_ctx_new_from_name)(OSSL_LIB_CTX*, const char*, const char*) = nullptr;
  EVP_PKEY_CTX* (*pkey_ctx_new_from_pkey)(OSSL_LIB_CTX*, EVP_PKEY*, const char*) = nullptr;
  void (*pkey_ctx_free)(EVP_PKEY_CTX*) = nullptr;
  int (*pkey_fromdata_init)(EVP_PKEY_CTX*) = nullptr;
  int (*pkey_fromdata)(EVP_PKEY_CTX*, EVP_PKEY**, int, OSSL_PARAM*) = nullptr;
  int (*pkey_verify_init)(EVP_PKEY_CTX*) = nullptr;
  int (*pkey_verify)(EVP_PKEY_CTX*, const unsigned char*, size_t, const unsigned char*, size_t) = nullptr;

  OSSL_PARAM (*param_utf8_string)(const char*, char*, size_t) = nullptr;
  OSSL_PARAM (*param_end)() = nullptr;
};

/// The process's crypto library, loaded by the first call (from any
/// thread). A library that cannot be loaded ends the process with status
/// 127 and a line on standard error naming it, as the dynamic loader does
/// for a missing library: no digest or signature could be checked.
const CryptoLibrary& crypto();

/// The reason of the earliest error that the library recorded on this
/// thread, e.g. "unsupported" (its whole error string when it knows no text
/// for the reason; "no reason given" when it recorded none), and clears the
/// thread's errors. For the text of a failure just met.
std::string take_error_reason();

/// The library's failure, just met, to provide `what` ("SHA-256", "P-256
/// keys", ...): `CryptoLibrary` with the reason of `take_error_reason`.
TrustError failure_to_provide(std::string_view what);

}  // namespace velmora::signing::detail
