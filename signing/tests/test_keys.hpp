/*
 * Gives each test a P-256 key pair made fresh by OpenSSL and kept for the object's lifetime. jwk
 * exports the public point as a JWK, and sign_raw signs bytes with SHA-256 and turns OpenSSL's DER
 * signature into the fixed 64-byte r || s form. detached_jws joins the two into a compact JWS
 * whose payload segment is left empty. Every OpenSSL failure throws std::runtime_error, so a
 * broken setup stops the test rather than yielding a bad key or signature.
 */
#pragma once
// P-256 keys made at test time, their JWKs, and ES256 signatures in the
// detached compact form.

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "velmora/model/json_value.hpp"
#include "velmora/signing/base64url.hpp"

namespace velmora::signing::test {

class TestKey {
 public:
  // EVP_PKEY_Q_keygen returns null on failure, and the unique_ptr frees the key with
  // EVP_PKEY_free.
  TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("key generation failed");
  }

  /// The public key as a JWK object with kty, crv, x and y.
  model::JsonObject jwk() const {
    // 65 bytes is the uncompressed point: 0x04, 32 bytes of x and 32 of y. Any other length is
    // refused.
    std::array<unsigned char, 65> point{};
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) !=
            1 ||
        length != 65) {
      throw std::runtime_error("public key export failed");
    }
    const std::string_view bytes(reinterpret_cast<const char*>(point.data()), point.size());
    model::JsonObject o;
    o.insert_or_assign("kty", "EC");
    o.insert_or_assign("crv", "P-256");
    // x is bytes 1 to 32 of the point and y is bytes 33 to 64.
    o.insert_or_assign("x", base64url_encode(bytes.substr(1, 32)));
    o.insert_or_assign("y", base64url_encode(bytes.substr(33, 32)));
    return o;
  }

  /// The raw ES256 signature r || s of `bytes`.
  std::string sign_raw(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The first EVP_DigestSign, given a null buffer, reports the largest DER length. The second
    // writes the signature and sets der_length to the actual size, which can be smaller.
    std::size_t der_length = 0;
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &der_length, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size()) != 1) {
      throw std::runtime_error("signing failed");
    }
    std::string der(der_length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &der_length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
      throw std::runtime_error("signing failed");
    }
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // DER integers drop leading zero bytes, so r and s are read back as numbers before being given
    // a fixed width.
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_length)),
                                                              &ECDSA_SIG_free);
    if (!sig) throw std::runtime_error("signature decoding failed");
    std::string raw(64, '\0');
    // BN_bn2binpad left-pads with zeros, so a short r or s still fills its 32 bytes and raw is
    // always 64 bytes.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    return raw;
  }

  /// A detached JWS over `payload` with the protected header text `header`.
  std::string detached_jws(std::string_view header, std::string_view payload) const {
    const std::string header_segment = base64url_encode(header);
    // The signing input is the header segment, a dot and the payload segment. Only the payload
    // segment is left out of the string returned.
    const std::string signed_bytes = header_segment + "." + base64url_encode(payload);
    return header_segment + ".." + base64url_encode(sign_raw(signed_bytes));
  }

 private:
  // Owning the key through unique_ptr makes TestKey movable but not copyable.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace velmora::signing::test
