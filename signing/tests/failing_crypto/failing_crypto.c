/* A crypto library that provides nothing: each function that the program
 * takes from the real one is here, and each fails as the real one fails,
 * recording the error "every call fails". Built as libcrypto.so.3 in a
 * folder of its own, it is the one the program loads when the tests put
 * that folder first on LD_LIBRARY_PATH. */

#include <stddef.h>
#include <string.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

/* The one error code, recorded per thread as the real library records its
 * errors; 0 means none is recorded. */
static _Thread_local unsigned long recorded;

/* A function's failure: a null pointer, or 0 for one that answers 1 or 0. */
static void* none(void) {
  recorded = 1;
  return NULL;
}
static int failed(void) {
  recorded = 1;
  return 0;
}

void ERR_clear_error(void) { recorded = 0; }
unsigned long ERR_get_error(void) {
  const unsigned long code = recorded;
  recorded = 0;
  return code;
}
const char* ERR_reason_error_string(unsigned long code) { return code == 1 ? "every call fails" : NULL; }
void ERR_error_string_n(unsigned long code, char* buf, size_t len) {
  (void)code;
  if (len > 0) buf[0] = '\0';
}

const EVP_MD* EVP_sha256(void) { return none(); }
const EVP_MD* EVP_sha384(void) { return none(); }
const EVP_MD* EVP_sha512(void) { return none(); }
EVP_MD* EVP_MD_fetch(OSSL_LIB_CTX* ctx, const char* algorithm, const char* properties) {
  (void)ctx, (void)algorithm, (void)properties;
  return none();
}
EVP_MD_CTX* EVP_MD_CTX_new(void) { return none(); }
void EVP_MD_CTX_free(EVP_MD_CTX* ctx) { (void)ctx; }
int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
               ENGINE* impl) {
  (void)data, (void)count, (void)md, (void)size, (void)type, (void)impl;
  return failed();
}
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
  (void)ctx, (void)type, (void)impl;
  return failed();
}
int EVP_DigestInit_ex2(EVP_MD_CTX* ctx, const EVP_MD* type, const OSSL_PARAM params[]) {
  (void)ctx, (void)type, (void)params;
  return failed();
}
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) {
  (void)ctx, (void)d, (void)cnt;
  return failed();
}
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) {
  (void)ctx, (void)md, (void)s;
  return failed();
}

void EVP_PKEY_free(EVP_PKEY* pkey) { (void)pkey; }
EVP_PKEY* EVP_PKEY_dup(EVP_PKEY* pkey) {
  (void)pkey;
  return none();
}
int EVP_PKEY_set1_encoded_public_key(EVP_PKEY* pkey, const unsigned char* pub, size_t publen) {
  (void)pkey, (void)pub, (void)publen;
  return failed();
}
EVP_PKEY_CTX* EVP_PKEY_CTX_new_from_name(OSSL_LIB_CTX* libctx, const char* name, const char* propquery) {
  (void)libctx, (void)name, (void)propquery;
  return none();
}
EVP_PKEY_CTX* EVP_PKEY_CTX_new_from_pkey(OSSL_LIB_CTX* libctx, EVP_PKEY* pkey, const char* propquery) {
  (void)libctx, (void)pkey, (void)propquery;
  return none();
}
void EVP_PKEY_CTX_free(EVP_PKEY_CTX* ctx) { (void)ctx; }
int EVP_PKEY_fromdata_init(EVP_PKEY_CTX* ctx) {
  (void)ctx;
  return failed();
}
int EVP_PKEY_fromdata(EVP_PKEY_CTX* ctx, EVP_PKEY** ppkey, int selection, OSSL_PARAM params[]) {
  (void)ctx, (void)ppkey, (void)selection, (void)params;
  return failed();
}
int EVP_PKEY_verify_init(EVP_PKEY_CTX* ctx) {
  (void)ctx;
  return failed();
}
int EVP_PKEY_verify(EVP_PKEY_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                    size_t tbslen) {
  (void)ctx, (void)sig, (void)siglen, (void)tbs, (void)tbslen;
  (void)failed();
  return -1; /* an error, not a signature that does not verify */
}

OSSL_PARAM OSSL_PARAM_construct_utf8_string(const char* key, char* buf, size_t bsize) {
  OSSL_PARAM none;
  (void)key, (void)buf, (void)bsize;
  memset(&none, 0, sizeof none);
  return none;
}
OSSL_PARAM OSSL_PARAM_construct_end(void) {
  OSSL_PARAM end;
  memset(&end, 0, sizeof end);
  return end;
}
