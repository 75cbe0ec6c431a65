#pragma once
// Signed catalogs and trust manifests made at test time, did:web documents
// for their signers, and a fetcher that serves documents from a table and
// records every URL it is asked for.

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "../../signing/tests/test_keys.hpp"
#include "velmora/model/json_writer.hpp"
#include "velmora/signing/signing_input.hpp"
#include "velmora/validate/verify_check.hpp"

namespace velmora::validate::test {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

/// The time of every test run: 2025-01-01T00:00:00Z.
inline std::chrono::system_clock::time_point test_now() {
  using namespace std::chrono;
  return sys_days{year{2025} / January / 1};
}

/// An object from name-value pairs.
inline JsonValue object(std::initializer_list<std::pair<std::string, JsonValue>> members) {
  JsonObject o;
  for (const auto& [name, value] : members) o.insert_or_assign(name, value);
  return o;
}

/// A member of an object value, added or replaced.
inline JsonValue& member(JsonValue& value, std::string_view name) {
  JsonValue* found = value.as_object().find(name);
  return found != nullptr ? *found : value.as_object().insert_or_assign(std::string(name), JsonValue());
}

/// A did:web signer with one P-256 key.
struct TestSigner {
  std::string did;
  std::string fragment = "key-1";
  signing::test::TestKey key{};

  std::string kid() const { return did + "#" + fragment; }

  /// The public key as a JWK value.
  JsonValue jwk() const { return key.jwk(); }

  /// A DID document that lists the key and authorizes it for assertions.
  JsonValue did_document() const {
    return object(
        {{"id", did},
         {"verificationMethod",
          JsonArray{object({{"id", kid()}, {"type", "JsonWebKey"}, {"controller", did}, {"publicKeyJwk", jwk()}})}},
         {"assertionMethod", JsonArray{kid()}}});
  }

  /// "https://{domain}/.well-known/did.json".
  std::string document_url() const { return "https://" + did.substr(8) + "/.well-known/did.json"; }

  /// A signature object without its jws.
  JsonValue signature(std::string issued_at = "2024-06-01T00:00:00Z") const {
    return object({{"signer", did}, {"profile", "did-web-v1"}, {"issuedAt", std::move(issued_at)}});
  }

  /// The compact JSON text of the protected header.
  std::string header(std::string_view typ) const {
    return model::to_json(object({{"alg", "ES256"}, {"kid", kid()}, {"typ", std::string(typ)}}),
                          model::JsonLayout::Compact);
  }

  /// Sets "jws" in the "signature" object of `signed_object` to a detached
  /// JWS over its signing input, with `header_text` as protected header.
  void sign_with_header(JsonValue& signed_object, std::string_view header_text) const {
    const auto input = signing::signing_input_of_value(signed_object);
    if (!input) throw std::runtime_error("no signing input");
    member(member(signed_object, "signature"), "jws") = key.detached_jws(header_text, *input);
  }

  void sign(JsonValue& signed_object, std::string_view typ) const { sign_with_header(signed_object, header(typ)); }
};

/// "sha256:" and the hex SHA-256 of `bytes`.
inline std::string sha256_digest(std::string_view bytes) {
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), hash, &length, EVP_sha256(), nullptr);
  std::string text = "sha256:";
  for (unsigned int i = 0; i < length; ++i) text += fmt::format("{:02x}", hash[i]);
  return text;
}

inline constexpr std::string_view kCatalogTyp = "velmora+jws";
inline constexpr std::string_view kManifestTyp = "velmora-trust-manifest+jws";

/// Serves documents from a table and records the URLs asked for, in order.
class RecordingFetcher final : public DocumentFetcher {
 public:
  std::expected<std::string, std::string> fetch(std::string_view url) override {
    asked.emplace_back(url);
    const auto found = documents.find(std::string(url));
    if (found == documents.end()) return std::unexpected("nothing at " + std::string(url));
    return found->second;
  }

  void serve(const TestSigner& signer) { documents[signer.document_url()] = model::to_json(signer.did_document()); }

  std::map<std::string, std::string> documents;
  std::vector<std::string> asked;
};

}  // namespace velmora::validate::test
