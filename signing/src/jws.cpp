#include "velmora/signing/jws.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base64url_chunks.hpp"
#include "openssl_handles.hpp"
#include "p256.hpp"
#include "sha256_implementation.hpp"
#include "velmora/signing/base64url.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace velmora::signing {

using detail::crypto;

namespace {

using Scalar = std::array<std::uint8_t, 32>;

// The order n of the P-256 group, big-endian.
constexpr Scalar kGroupOrder{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                             0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// Whether the big-endian number in `bytes` (32 of them) lies in 1 .. n - 1.
bool is_scalar(const char* bytes) {
  Scalar s;
  std::memcpy(s.data(), bytes, s.size());
  return std::ranges::any_of(s, [](std::uint8_t b) { return b != 0; }) && s < kGroupOrder;
}

std::unexpected<TrustError> malformed(std::string reason) {
  return std::unexpected(TrustError::jws(std::move(reason)));
}

// The signature r || s (two scalars, checked) in the DER form OpenSSL
// verifies: SEQUENCE { INTEGER r, INTEGER s }, each integer without leading
// zero bytes and with one zero byte before a first byte of 0x80 or more.
// At most 2 + 2 * (2 + 33) = 72 bytes, so every length takes one byte.
struct DerSignature {
  std::array<unsigned char, 72> bytes;
  std::size_t size = 0;
};

DerSignature der_signature(std::string_view raw) {
  DerSignature der;
  const auto integer = [&](const unsigned char* scalar) {
    std::size_t skip = 0;
    while (skip < 31 && scalar[skip] == 0) ++skip;
    const bool pad = scalar[skip] >= 0x80;
    der.bytes[der.size++] = 0x02;
    der.bytes[der.size++] = static_cast<unsigned char>(32 - skip + (pad ? 1 : 0));
    if (pad) der.bytes[der.size++] = 0x00;
    std::memcpy(der.bytes.data() + der.size, scalar + skip, 32 - skip);
    der.size += 32 - skip;
  };
  der.size = 2;
  integer(reinterpret_cast<const unsigned char*>(raw.data()));
  integer(reinterpret_cast<const unsigned char*>(raw.data()) + 32);
  der.bytes[0] = 0x30;
  der.bytes[1] = static_cast<unsigned char>(der.size - 2);
  return der;
}

// A verification context for `key`, kept for the next signature under the
// same key on this thread: setting one up costs about as much as a
// verification. The context holds a reference to its key, so the key's
// address cannot be taken by another key while it is kept. nullptr when the
// library cannot make one, its reason then recorded on this thread.
EVP_PKEY_CTX* verify_context(EVP_PKEY* key) {
  thread_local struct {
    EVP_PKEY* key = nullptr;
    detail::EvpPkeyCtx ctx;
  } kept;
  if (kept.key != key || !kept.ctx) {
    kept.key = nullptr;
    kept.ctx.reset(crypto().pkey_ctx_new_from_pkey(nullptr, key, nullptr));
    if (!kept.ctx || crypto().pkey_verify_init(kept.ctx.get()) != 1) {
      kept.ctx.reset();
      return nullptr;
    }
    kept.key = key;
  }
  return kept.ctx.get();
}

// Whether `der` signs "header.base64url(payload)" under `key` with SHA-256.
// The payload is encoded and hashed piece by piece, never whole in memory.
// Fails with `CryptoLibrary` when the library cannot provide SHA-256 or a
// verification context: once it has both, a signature that it does not
// accept is one that does not verify.
std::expected<bool, TrustError> es256_verifies(EVP_PKEY* key, std::string_view header, std::string_view payload,
                                               const DerSignature& der) {
  thread_local detail::EvpMdCtx hashing(crypto().md_ctx_new());
  EVP_PKEY_CTX* verifying = key ? verify_context(key) : nullptr;
  if (!verifying) return std::unexpected(detail::failure_to_provide("ECDSA verification"));
  const EVP_MD* md = detail::sha256_implementation();
  if (!hashing || !md || crypto().digest_init_ex2(hashing.get(), md, nullptr) != 1) {
    return std::unexpected(detail::failure_to_provide("SHA-256"));
  }
  bool hashed = crypto().digest_update(hashing.get(), header.data(), header.size()) == 1 &&
                crypto().digest_update(hashing.get(), ".", 1) == 1;
  // Pieces of 2 KiB encoded: they stay small on the stack, and the
  // verification costs far more than the calls for a payload's pieces.
  constexpr std::size_t kPiece = 3 * 512;
  char encoded[detail::base64url_length(kPiece)];
  for (std::size_t at = 0; hashed && at < payload.size(); at += kPiece) {
    const std::size_t n = detail::base64url_encode_to(payload.substr(at, kPiece), encoded);
    hashed = crypto().digest_update(hashing.get(), encoded, n) == 1;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (!hashed || crypto().digest_final_ex(hashing.get(), digest, &digest_size) != 1) {
    return std::unexpected(detail::failure_to_provide("SHA-256"));
  }
  const bool verifies = crypto().pkey_verify(verifying, der.bytes.data(), der.size, digest, digest_size) == 1;
  crypto().clear_errors();
  return verifies;
}

struct DetachedSegments {
  std::string_view header;
  std::string_view signature;
};

// The header and signature of "header..signature"; nullopt for any other form.
std::optional<DetachedSegments> detached_segments(std::string_view jws) {
  const std::size_t first = jws.find('.');
  const std::size_t second = first == std::string_view::npos ? first : jws.find('.', first + 1);
  if (second == std::string_view::npos || second != first + 1 || jws.find('.', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return DetachedSegments{jws.substr(0, first), jws.substr(second + 1)};
}

}  // namespace

std::expected<void, TrustError> verify_detached_jws(std::string_view jws, std::string_view payload,
                                                    const P256PublicKey& key) {
  const auto segments = detached_segments(jws);
  if (!segments) return malformed("not a detached compact serialization");
  auto header_bytes = base64url_decode(segments->header);
  auto header = header_bytes ? parse_json_strict(*header_bytes) : std::unexpected(model::JsonError{});
  if (!header || !header->is_object()) return malformed("the protected header is not a JSON object");
  return verify_detached_jws(jws, header->as_object(), payload, key);
}

std::expected<void, TrustError> verify_detached_jws(std::string_view jws, const model::JsonObject& header,
                                                    std::string_view payload, const P256PublicKey& key) {
  const auto segments = detached_segments(jws);
  if (!segments) return malformed("not a detached compact serialization");
  const model::JsonValue* alg = header.find("alg");
  if (!alg || !alg->if_string() || *alg->if_string() != detail::kEs256) return malformed(detail::alg_must_be_es256());
  for (std::string_view refused : {"b64", "crit"}) {
    if (header.contains(refused)) return malformed(fmt::format("the header must not contain \"{}\"", refused));
  }

  auto signature = base64url_decode(segments->signature);
  if (!signature || signature->size() != 64 || !is_scalar(signature->data()) || !is_scalar(signature->data() + 32)) {
    return malformed("the signature is not a 64-byte base64url value");
  }
  auto verifies = es256_verifies(key.key_.get(), segments->header, payload, der_signature(*signature));
  if (!verifies) return std::unexpected(std::move(verifies.error()));
  if (!*verifies) return std::unexpected(TrustError::signature_mismatch());
  return {};
}

}  // namespace velmora::signing
