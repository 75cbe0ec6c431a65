/*
 * Loads libcrypto.so.3 with dlopen on the first call of crypto() and fills a table of its
 * functions by name. If the library or any function cannot be had, it writes a line to standard
 * error and ends the process with status 127. The table lives in a function-local static, so the
 * load runs once and the library stays open. take_error_reason pops the thread's earliest recorded
 * error and turns it into text, and failure_to_provide wraps that text in a TrustError.
 */
#include "crypto_library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "velmora/platform/loaded_library.hpp"

namespace velmora::signing::detail {
namespace {

using platform::take_function;

constexpr const char* kFileName = "libcrypto.so.3";

[[noreturn]] void cannot_load(const char* why) {
  // A null reason from dlerror reads as "missing".
  const std::string line = std::string("velmora: cannot load ") + kFileName + ": " + (why ? why : "missing") + "\n";
  (void)::write(STDERR_FILENO, line.data(), line.size());
  // std::_Exit runs no atexit handlers or static destructors and flushes no stdio buffers. That is
  // why the line goes out by a direct write() first.
  std::_Exit(127);
}

CryptoLibrary load() {
  // RTLD_NOW resolves every symbol at open, so unresolved dependencies fail here rather than at a
  // later call. RTLD_LOCAL keeps the library's symbols out of reach of later loads.
  void* library = dlopen(kFileName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) cannot_load(dlerror());
  CryptoLibrary f;
  // The && chain stops at the first function not taken; the process then ends, so a partly filled
  // table is never returned.
  const bool all =
      take_function(library, "ERR_clear_error", f.clear_errors) &&
      take_function(library, "ERR_get_error", f.get_error) &&
      take_function(library, "ERR_reason_error_string", f.reason_error_string) &&
      take_function(library, "ERR_error_string_n", f.error_string_n) &&
      take_function(library, "EVP_sha256", f.sha256) && take_function(library, "EVP_sha384", f.sha384) &&
      take_function(library, "EVP_sha512", f.sha512) && take_function(library, "EVP_MD_fetch", f.md_fetch) &&
      take_function(library, "EVP_MD_CTX_new", f.md_ctx_new) &&
      take_function(library, "EVP_MD_CTX_free", f.md_ctx_free) && take_function(library, "EVP_Digest", f.digest) &&
      take_function(library, "EVP_DigestInit_ex", f.digest_init_ex) &&
      take_function(library, "EVP_DigestInit_ex2", f.digest_init_ex2) &&
      take_function(library, "EVP_DigestUpdate", f.digest_update) &&
      take_function(library, "EVP_DigestFinal_ex", f.digest_final_ex) &&
      take_function(library, "EVP_PKEY_free", f.pkey_free) && take_function(library, "EVP_PKEY_dup", f.pkey_dup) &&
      take_function(library, "EVP_PKEY_set1_encoded_public_key", f.pkey_set1_encoded_public_key) &&
      take_function(library, "EVP_PKEY_CTX_new_from_name", f.pkey_ctx_new_from_name) &&
      take_function(library, "EVP_PKEY_CTX_new_from_pkey", f.pkey_ctx_new_from_pkey) &&
      take_function(library, "EVP_PKEY_CTX_free", f.pkey_ctx_free) &&
      take_function(library, "EVP_PKEY_fromdata_init", f.pkey_fromdata_init) &&
      take_function(library, "EVP_PKEY_fromdata", f.pkey_fromdata) &&
      take_function(library, "EVP_PKEY_verify_init", f.pkey_verify_init) &&
      take_function(library, "EVP_PKEY_verify", f.pkey_verify) &&
      take_function(library, "OSSL_PARAM_construct_utf8_string", f.param_utf8_string) &&
      take_function(library, "OSSL_PARAM_construct_end", f.param_end);
  if (!all) cannot_load(dlerror());
  // The library stays loaded for the rest of the process.
  return f;
}

}  // namespace

const CryptoLibrary& crypto() {
  // C++ runs this initializer once even with concurrent first callers, who wait for it to finish.
  static const CryptoLibrary library = load();
  return library;
}

std::string take_error_reason() {
  const unsigned long code = crypto().get_error();
  std::string reason;
  // Code 0 means no error was recorded; a known code may still have no reason text, and then the
  // whole error string is used.
  if (const char* text = code != 0 ? crypto().reason_error_string(code) : nullptr) {
    reason = text;
  } else if (code != 0) {
    char whole[256] = {};
    // Passing one byte less than the buffer keeps its last byte zero.
    crypto().error_string_n(code, whole, sizeof whole - 1);
    reason = whole;
  }
  // Clears every error left on the thread, not only the one read, so none is taken for a later
  // failure's reason.
  crypto().clear_errors();
  return reason.empty() ? "no reason given" : reason;
}

TrustError failure_to_provide(std::string_view what) { return TrustError::crypto_library(what, take_error_reason()); }

}  // namespace velmora::signing::detail
