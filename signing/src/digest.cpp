#include "velmora/signing/digest.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "crypto_library.hpp"
#include "openssl_handles.hpp"
#include "velmora/platform/unicode.hpp"

namespace velmora::signing {

using detail::crypto;

namespace {

struct Algorithm {
  std::string_view name;
  // The library's getter of the algorithm's legacy implementation.
  const EVP_MD* (*detail::CryptoLibrary::*md)();
  std::size_t hex_digits;
};

constexpr std::array<Algorithm, 3> kAccepted{{
    {"sha256", &detail::CryptoLibrary::sha256, 64},
    {"sha384", &detail::CryptoLibrary::sha384, 96},
    {"sha512", &detail::CryptoLibrary::sha512, 128},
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
const EVP_MD* implementation(const Algorithm& algorithm) {
  static const std::array<EVP_MD*, kAccepted.size()> fetched = [] {
    std::array<EVP_MD*, kAccepted.size()> mds{};
    for (std::size_t i = 0; i < kAccepted.size(); ++i) {
      mds[i] = crypto().md_fetch(nullptr, std::string(kAccepted[i].name).c_str(), nullptr);
    }
    return mds;
  }();
  const EVP_MD* md = fetched[static_cast<std::size_t>(&algorithm - kAccepted.data())];
  return md != nullptr ? md : (crypto().*algorithm.md)();
}

// Hashes `bytes` with `md` into `hash`, in a context kept per thread: making
// one costs more than hashing a small blob. False when the library fails.
bool hash_bytes(const EVP_MD* md, std::string_view bytes, unsigned char* hash, unsigned int& length) {
  thread_local const detail::EvpMdCtx context(crypto().md_ctx_new());
  if (context && crypto().digest_init_ex2(context.get(), md, nullptr) == 1 &&
      crypto().digest_update(context.get(), bytes.data(), bytes.size()) == 1 &&
      crypto().digest_final_ex(context.get(), hash, &length) == 1) {
    return true;
  }
  return crypto().digest(bytes.data(), bytes.size(), hash, &length, md, nullptr) == 1;
}

// Without a branch per character: digests are random, so branches on their
// characters are mispredicted about every other time.
bool all_hex(std::string_view text) {
  bool all = true;
  for (const char c : text) all &= platform::is_ascii_hex_digit(c);
  return all;
}

constexpr char kHex[] = "0123456789abcdef";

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

bool digest_matches(const ParsedDigest& digest, std::string_view bytes) {
  const Algorithm* algorithm = find_algorithm(digest.algorithm);
  if (!algorithm) return false;
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!hash_bytes(implementation(*algorithm), bytes, hash, length)) return false;
  if (digest.value.size() != 2 * std::size_t{length}) return false;
  for (unsigned int i = 0; i < length; ++i) {
    if (digest.value[2 * i] != kHex[hash[i] >> 4] || digest.value[2 * i + 1] != kHex[hash[i] & 0xF]) return false;
  }
  return true;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 over memory fails only when the library cannot allocate.
  if (!hash_bytes(implementation(kAccepted[0]), bytes, hash, length)) std::abort();
  std::string out(2 * std::size_t{length}, '0');
  for (unsigned int i = 0; i < length; ++i) {
    out[2 * i] = kHex[hash[i] >> 4];
    out[2 * i + 1] = kHex[hash[i] & 0xF];
  }
  return out;
}

std::expected<bool, TrustError> verify_digest(std::string_view digest, std::string_view bytes) {
  auto parsed = parse_digest(digest);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return digest_matches(*parsed, bytes);
}

struct DigestStream::State {
  std::string expected;
  EVP_MD_CTX* context = nullptr;
  bool failed = false;
  ~State() { crypto().md_ctx_free(context); }
};

DigestStream::DigestStream(const ParsedDigest& digest) : state_(std::make_unique<State>()) {
  state_->expected = digest.value;
  const Algorithm* algorithm = find_algorithm(digest.algorithm);
  state_->context = algorithm ? crypto().md_ctx_new() : nullptr;
  state_->failed =
      state_->context == nullptr || crypto().digest_init_ex(state_->context, implementation(*algorithm), nullptr) != 1;
}

DigestStream::DigestStream(DigestStream&&) noexcept = default;
DigestStream& DigestStream::operator=(DigestStream&&) noexcept = default;
DigestStream::~DigestStream() = default;

void DigestStream::update(std::string_view bytes) {
  if (state_->failed) return;
  state_->failed = crypto().digest_update(state_->context, bytes.data(), bytes.size()) != 1;
}

bool DigestStream::matches() {
  if (state_->failed) return false;
  state_->failed = true;
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (crypto().digest_final_ex(state_->context, hash, &length) != 1) return false;
  if (state_->expected.size() != 2 * std::size_t{length}) return false;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    if (state_->expected[2 * i] != kDigits[hash[i] >> 4] || state_->expected[2 * i + 1] != kDigits[hash[i] & 0xF]) {
      return false;
    }
  }
  return true;
}

}  // namespace velmora::signing
