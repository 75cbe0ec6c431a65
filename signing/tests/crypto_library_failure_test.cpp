// A crypto library that cannot provide an algorithm: every digest and key
// fails with the library's own error kind, naming what it cannot provide
// and its reason, and never as a fault of the digest or the key. Each case
// runs its calls in a process started anew with the library to test, as the
// library is loaded and configured once per process.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "known_digests.hpp"
#include "velmora/signing/digest.hpp"
#include "velmora/signing/jwk.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace velmora::signing {
namespace {

using test::kAbcSha256;
using test::kAbcSha384;
using test::kAbcSha512;

// A point of the curve (the JWK of RFC 7515 appendix A.3).
constexpr std::string_view kJwk = R"({"kty":"EC","crv":"P-256","x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU",)"
                                  R"("y":"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"})";

template <typename T>
std::optional<TrustError> error_of(std::expected<T, TrustError> result) {
  if (result) return std::nullopt;
  return std::move(result.error());
}

struct Call {
  std::string name;
  // What the library cannot provide, as the error names it.
  std::string_view what;
  std::function<std::optional<TrustError>()> make;
};

std::vector<Call> calls() {
  const auto parsed = [](std::string_view algorithm, std::string_view hex) {
    return parse_digest(std::string(algorithm) + ":" + std::string(hex)).value();
  };
  return {
      {"sha256_hex", "SHA-256", [] { return error_of(sha256_hex("abc")); }},
      {"digest_matches sha256", "SHA-256",
       [=] { return error_of(digest_matches(parsed("sha256", kAbcSha256), "abc")); }},
      {"digest_matches sha384", "SHA-384",
       [=] { return error_of(digest_matches(parsed("sha384", kAbcSha384), "abc")); }},
      {"digest_matches sha512", "SHA-512",
       [=] { return error_of(digest_matches(parsed("sha512", kAbcSha512), "abc")); }},
      {"verify_digest", "SHA-256", [] { return error_of(verify_digest("sha256:" + std::string(kAbcSha256), "abc")); }},
      {"DigestStream::start", "SHA-512", [=] { return error_of(DigestStream::start(parsed("sha512", kAbcSha512))); }},
      {"parse_p256_jwk", "P-256 keys", [] { return error_of(parse_p256_jwk(parse_json_strict(kJwk).value())); }},
  };
}

// Makes every call and ends the process: status 0 when each fails with a
// CryptoLibrary error that names what it needs and a reason (`reason`
// itself, when given); else status 1 after a line on standard error for
// each call that does not.
[[noreturn]] void make_calls(std::optional<std::string_view> reason) {
  int wrong = 0;
  for (const Call& call : calls()) {
    const std::optional<TrustError> error = call.make();
    const std::string named = std::string(call.what) + ": ";
    const bool right = error && error->kind() == TrustErrorKind::CryptoLibrary && error->detail().starts_with(named) &&
                       error->detail().size() > named.size() &&
                       (!reason || error->detail().substr(named.size()) == *reason);
    if (!right) {
      ++wrong;
      std::fprintf(stderr, "%s: %s\n", call.name.c_str(), error ? error->diagnostic().c_str() : "no error");
    }
  }
  std::fflush(stderr);
  std::_Exit(wrong == 0 ? 0 : 1);
}

// Sets an environment variable for the life of the object.
class EnvSetting {
 public:
  EnvSetting(const char* name, const std::string& value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    ::setenv(name, value.c_str(), 1);
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;
  ~EnvSetting() {
    if (was_) {
      ::setenv(name_, was_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> was_;
};

TEST(CryptoLibraryFailure, ALibraryWhoseEveryFunctionFails) {
  // The child is a new process: its loader finds the library on the path.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const EnvSetting path("LD_LIBRARY_PATH", VELMORA_FAILING_CRYPTO_DIR);
  EXPECT_EXIT(make_calls("every call fails"), ::testing::ExitedWithCode(0), "");
}

TEST(CryptoLibraryFailure, ALibraryWithItsBaseProviderAlone) {
  // The child is a new process: the library reads this configuration on its
  // first use there. Its reasons vary between builds of the library.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const EnvSetting config("OPENSSL_CONF", VELMORA_TEST_DIR "/base_provider_only.cnf");
  EXPECT_EXIT(make_calls(std::nullopt), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::signing
