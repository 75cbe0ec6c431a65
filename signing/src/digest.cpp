#include "velmora/signing/digest.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "crypto_library.hpp"
#include "openssl_handles.hpp"
#include "sha256_implementation.hpp"
#include "velmora/platform/unicode.hpp"

namespace velmora::signing {

using detail::crypto;

namespace {

struct Algorithm {
  std::string_view name;
  // Its name in the texts of the crypto library's failures.
  std::string_view label;
  // The library's getter of the algorithm's legacy implementation.
  const EVP_MD* (*detail::CryptoLibrary::*md)();
  std::size_t hex_digits;
};

constexpr std::array<Algorithm, 3> kAccepted{{
    {"sha256", "SHA-256", &detail::CryptoLibrary::sha256, 64},
    {"sha384", "SHA-384", &detail::CryptoLibrary::sha384, 96},
    {"sha512", "SHA-512", &detail::CryptoLibrary::sha512, 128},
}};
constexpr std::array<std::string_view, 3> kWeak{"md5", "sha1", "sha224"};

const Algorithm* find_algorithm(std::string_view name) {
  for (const Algorithm& a : kAccepted) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// The implementation of `algorithm`, fetched from the provider once: one
// named by its legacy getter is looked up again at every initialization.
// When the fetch fails, the legacy one stands in: its initialization then
// fails with the library's reason on the thread that uses it.
const EVP_MD* implementation(const Algorithm& algorithm) {
  static const std::array<EVP_MD*, kAccepted.size()> fetched = [] {
    std::array<EVP_MD*, kAccepted.size()> mds{};
    for (std::size_t i = 0; i < kAccepted.size(); ++i) {
      mds[i] = crypto().md_fetch(nullptr, std::string(kAccepted[i].name).c_str(), nullptr);
    }
    crypto().clear_errors();
    return mds;
  }();
  const EVP_MD* md = fetched[static_cast<std::size_t>(&algorithm - kAccepted.data())];
  return md != nullptr ? md : (crypto().*algorithm.md)();
}

// Hashes `bytes` with `algorithm` into `hash`, in a context kept per thread:
// making one costs more than hashing a small blob. The digest's length, or
// `CryptoLibrary` when the library fails.
std::expected<unsigned int, TrustError> hash_bytes(const Algorithm& algorithm, std::string_view bytes,
                                                   unsigned char* hash) {
  thread_local const detail::EvpMdCtx context = [] {
    detail::EvpMdCtx made(crypto().md_ctx_new());
    // Without a kept context each digest is taken in one call of its own.
    if (!made) crypto().clear_errors();
    return made;
  }();
  const EVP_MD* md = implementation(algorithm);
  unsigned int length = 0;
  const bool hashed =
      md != nullptr && (context ? crypto().digest_init_ex2(context.get(), md, nullptr) == 1 &&
                                      crypto().digest_update(context.get(), bytes.data(), bytes.size()) == 1 &&
                                      crypto().digest_final_ex(context.get(), hash, &length) == 1
                                : crypto().digest(bytes.data(), bytes.size(), hash, &length, md, nullptr) == 1);
  if (!hashed) return std::unexpected(detail::failure_to_provide(algorithm.label));
  return length;
}

constexpr char kHex[] = "0123456789abcdef";

// Whether the lower-case hex digits `hex` spell the `length` bytes of `hash`.
bool spells(std::string_view hex, const unsigned char* hash, unsigned int length) {
  if (hex.size() != 2 * std::size_t{length}) return false;
  for (unsigned int i = 0; i < length; ++i) {
    if (hex[2 * i] != kHex[hash[i] >> 4] || hex[2 * i + 1] != kHex[hash[i] & 0xF]) return false;
  }
  return true;
}

// Without a branch per character: digests are random, so branches on their
// characters are mispredicted about every other time.
bool all_hex(std::string_view text) {
  bool all = true;
  for (const char c : text) all &= platform::is_ascii_hex_digit(c);
  return all;
}

}  // namespace

std::expected<ParsedDigest, TrustError> parse_digest(std::string_view digest) {
  const std::size_t colon = digest.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == digest.size() ||
      digest.find(':', colon + 1) != std::string_view::npos) {
    return std::unexpected(TrustError::invalid_digest_format(std::string(digest)));
  }
  std::string algorithm(digest.substr(0, colon));
  std::ranges::transform(algorithm, algorithm.begin(), platform::ascii_lower);
  const Algorithm* found = find_algorithm(algorithm);
  if (!found) {
    if (std::ranges::find(kWeak, algorithm) != kWeak.end()) {
      return std::unexpected(TrustError::weak_digest_algorithm(std::move(algorithm)));
    }
    return std::unexpected(TrustError::unsupported_digest_algorithm(std::move(algorithm)));
  }
  const std::string_view hex = digest.substr(colon + 1);
  if (hex.size() != found->hex_digits || !all_hex(hex)) {
    return std::unexpected(TrustError::invalid_digest_hex());
  }
  ParsedDigest parsed{std::move(algorithm), std::string(hex)};
  std::ranges::transform(parsed.value, parsed.value.begin(), platform::ascii_lower);
  return parsed;
}

namespace detail {

const EVP_MD* sha256_implementation() { return implementation(kAccepted[0]); }

}  // namespace detail

std::expected<bool, TrustError> digest_matches(const ParsedDigest& digest, std::string_view bytes) {
  const Algorithm* algorithm = find_algorithm(digest.algorithm);
  if (!algorithm) return false;
  unsigned char hash[EVP_MAX_MD_SIZE];
  auto length = hash_bytes(*algorithm, bytes, hash);
  if (!length) return std::unexpected(std::move(length.error()));
  return spells(digest.value, hash, *length);
}

std::expected<std::string, TrustError> sha256_hex(std::string_view bytes) {
  unsigned char hash[EVP_MAX_MD_SIZE];
  auto length = hash_bytes(kAccepted[0], bytes, hash);
  if (!length) return std::unexpected(std::move(length.error()));
  std::expected<std::string, TrustError> out(std::in_place, 2 * std::size_t{*length}, '0');
  for (unsigned int i = 0; i < *length; ++i) {
    (*out)[2 * i] = kHex[hash[i] >> 4];
    (*out)[2 * i + 1] = kHex[hash[i] & 0xF];
  }
  return out;
}

std::expected<bool, TrustError> verify_digest(std::string_view digest, std::string_view bytes) {
  auto parsed = parse_digest(digest);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return digest_matches(*parsed, bytes);
}

struct DigestStream::State {
  // nullptr for an algorithm other than the three.
  const Algorithm* algorithm = nullptr;
  std::string expected;
  EVP_MD_CTX* context = nullptr;
  bool ended = false;
  // The library's failure on a piece.
  std::optional<TrustError> failure;
  ~State() {
    if (context != nullptr) crypto().md_ctx_free(context);
  }
};

std::expected<DigestStream, TrustError> DigestStream::start(const ParsedDigest& digest) {
  auto state = std::make_unique<State>();
  state->algorithm = find_algorithm(digest.algorithm);
  state->expected = digest.value;
  if (const Algorithm* algorithm = state->algorithm) {
    const EVP_MD* md = implementation(*algorithm);
    state->context = crypto().md_ctx_new();
    if (md == nullptr || state->context == nullptr || crypto().digest_init_ex(state->context, md, nullptr) != 1) {
      return std::unexpected(detail::failure_to_provide(algorithm->label));
    }
  } else {
    state->ended = true;
  }
  return DigestStream(std::move(state));
}

DigestStream::DigestStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
DigestStream::DigestStream(DigestStream&&) noexcept = default;
DigestStream& DigestStream::operator=(DigestStream&&) noexcept = default;
DigestStream::~DigestStream() = default;

void DigestStream::update(std::string_view bytes) {
  if (state_->ended || state_->failure) return;
  if (crypto().digest_update(state_->context, bytes.data(), bytes.size()) != 1) {
    state_->failure = detail::failure_to_provide(state_->algorithm->label);
  }
}

std::expected<bool, TrustError> DigestStream::matches() {
  if (state_->ended) return false;
  state_->ended = true;
  if (state_->failure) return std::unexpected(std::move(*state_->failure));
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (crypto().digest_final_ex(state_->context, hash, &length) != 1) {
    return std::unexpected(detail::failure_to_provide(state_->algorithm->label));
  }
  return spells(state_->expected, hash, length);
}

}  // namespace velmora::signing
