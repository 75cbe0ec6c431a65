// What a verification run keeps of its signers' DID documents: every key
// identifier gets what the parsed document gives it, and what is kept of a
// document is far less than the document.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>

#include "method_index.hpp"
#include "velmora/signing/base64url.hpp"
#include "velmora/signing/jwk.hpp"
#include "velmora/validate/did_web.hpp"
#include "verify_fixture.hpp"

namespace velmora::validate {
namespace {

using namespace test;

// What the parsed `document` gives `kid`: the method it selects, then its
// key read.
DidDocuments::SignerKey parsed_outcome(const JsonValue& document, std::string_view did, std::string_view kid) {
  const auto jwk = MethodIndex(document, did).select(kid);
  if (!jwk) return std::unexpected(CheckResult::failed(jwk.error()));
  auto key = signing::parse_p256_jwk(**jwk);
  if (!key) return std::unexpected(failed_from_trust_error(key.error()));
  return *key;
}

// A key by its point, a failure by its status and reason.
std::string describe(const DidDocuments::SignerKey& key) {
  if (key) {
    const auto& point = key->sec1_point();
    return "key " + signing::base64url_encode(std::string_view(reinterpret_cast<const char*>(point.data()), 65));
  }
  const CheckResult& failure = key.error();
  const char* status = failure.is(CheckStatus::Failed) ? "failed" : "unverifiable";
  return std::string(status) + (failure.crypto_library_failed() ? " (crypto library): " : ": ") + failure.reason();
}

// A JWK changed by `change`.
JsonValue jwk_with(const JsonValue& jwk, const std::function<void(JsonValue&)>& change) {
  JsonValue changed = jwk;
  change(changed);
  return changed;
}

JsonValue method(std::string id, std::optional<std::string> controller, std::optional<JsonValue> jwk) {
  JsonValue m = object({{"id", std::move(id)}, {"type", "JsonWebKey"}});
  if (controller) member(m, "controller") = *controller;
  if (jwk) member(m, "publicKeyJwk") = *jwk;
  return m;
}

// A document of `did` with one method of each kind that selection tells
// apart, and the key identifiers to ask it: each of its references and
// identifiers, and others that it does not authorize.
struct MixedDocument {
  std::string did = "did:web:a.example";
  JsonValue document;
  std::vector<std::string> kids;

  MixedDocument() {
    const JsonValue jwk = TestSigner{did}.jwk();
    const auto with = [&](std::string name, JsonValue value) {
      return jwk_with(jwk, [&](JsonValue& j) { member(j, name) = value; });
    };
    const std::string zeros = signing::base64url_encode(std::string(32, '\0'));
    const std::string x(jwk.as_object().find("x")->as_string());
    // Fragment, then the JWK of its one listed method.
    const std::pair<std::string, JsonValue> keys[] = {
        {"plain", jwk},
        {"ignored-members", jwk_with(jwk,
                                     [](JsonValue& j) {
                                       member(j, "kid") = "key-1";
                                       member(j, "x5c") = JsonArray{"MIIB"};
                                       member(j, "ext") = true;
                                     })},
        {"permits", jwk_with(jwk,
                             [](JsonValue& j) {
                               member(j, "alg") = "ES256";
                               member(j, "use") = "sig";
                               member(j, "key_ops") = JsonArray{"sign", 7, "verify"};
                             })},
        {"alg-other", with("alg", "ES384")},
        {"alg-other-too", with("alg", "HS256")},
        {"alg-null", with("alg", nullptr)},
        {"use-enc", with("use", "enc")},
        {"ops-sign", with("key_ops", JsonArray{"sign"})},
        {"ops-text", with("key_ops", "verify")},
        {"private", with("d", zeros)},
        {"crv", with("crv", "P-384")},
        {"kty", with("kty", "OKP")},
        {"x-short", with("x", x.substr(0, 42))},
        {"x-long", with("x", x + "A")},
        {"x-number", with("x", 7)},
        {"y-missing", jwk_with(jwk, [](JsonValue& j) { j.as_object().erase("y"); })},
        {"off-curve", jwk_with(jwk,
                               [&](JsonValue& j) {
                                 member(j, "x") = zeros;
                                 member(j, "y") = zeros;
                               })},
        {"\u00e9t\u00e9", jwk},
        {"array", JsonArray{1, 2}},
        {"text", "EC"},
    };
    JsonArray methods;
    JsonArray assertions;
    for (const auto& [fragment, key] : keys) {
      methods.push_back(method(did + "#" + fragment, did, key));
      assertions.push_back("#" + fragment);
    }
    // Enough keys for several blocks, of one prefix but for their ends.
    for (int i = 0; i < 100; ++i) {
      const std::string fragment = "bulk-" + std::to_string(i);
      methods.push_back(method("#" + fragment, did, jwk));
      assertions.push_back(did + "#" + fragment);
    }
    methods.push_back(method(did + "#no-jwk", did, std::nullopt));
    methods.push_back(method(did + "#controller-other", "did:web:b.example", jwk));
    methods.push_back(method(did + "#controller-missing", std::nullopt, jwk));
    methods.push_back(method(did + "#twice", did, jwk));
    methods.push_back(method("#twice", did, jwk));
    methods.push_back(method(did + "#listed-and-embedded", did, jwk));
    methods.push_back(method(did + "#not-authorized", did, jwk));
    methods.push_back(method("urn:example:key", did, jwk));
    methods.push_back(method("did:web:a.example.evil#plain", did, jwk));
    for (const char* fragment : {"no-jwk", "controller-other", "controller-missing", "twice", "unlisted", "no-jwk"}) {
      assertions.push_back(did + "#" + fragment);
    }
    assertions.push_back(method(did + "#listed-and-embedded", did, jwk));
    assertions.push_back(method("#embedded", did, jwk));
    assertions.push_back("urn:example:key");
    assertions.push_back(7);
    document = object({{"id", did}, {"verificationMethod", methods}, {"assertionMethod", assertions}});

    for (const auto& [fragment, key] : keys) kids.push_back(did + "#" + fragment);
    for (int i = 0; i < 100; i += 7) kids.push_back(did + "#bulk-" + std::to_string(i));
    for (const char* fragment :
         {"no-jwk", "controller-other", "controller-missing", "twice", "unlisted", "listed-and-embedded", "embedded",
          "not-authorized", "", "bulk-", "bulk-1", "bulk-999", "~", "\x7f", "\u00e9", "\u00e9t\u00e9s", "\u00e8"}) {
      kids.push_back(did + "#" + fragment);
    }
    for (const char* kid : {"#plain", "urn:example:key", "urn:example:other", "did:web:a.example.evil#plain",
                            "did:web:a.example", "", "\x01"}) {
      kids.emplace_back(kid);
    }
  }
};

TEST(DidDocuments, GiveEachKeyIdentifierWhatTheParsedDocumentGives) {
  const MixedDocument mixed;
  TestSigner plain{"did:web:c.example"};
  // DID, document, key identifiers asked.
  struct Signer {
    std::string did;
    JsonValue document;
    std::vector<std::string> kids;
  };
  const std::vector<Signer> signers = {
      {mixed.did, mixed.document, mixed.kids},
      {"did:web:b.example",
       jwk_with(mixed.document, [](JsonValue& d) { member(d, "id") = "did:web:a.example"; }),
       {"did:web:b.example#plain", "did:web:b.example#", "#plain"}},
      {plain.did, plain.did_document(), {plain.kid(), plain.did + "#key-2", plain.kid() + "\n"}},
      {"did:web:d.example", object({{"id", "did:web:d.example"}}), {"did:web:d.example#key-1", ""}},
      {"did:web:e.example", JsonArray{}, {"did:web:e.example#key-1"}},
  };
  RecordingFetcher fetcher;
  for (const Signer& signer : signers) {
    fetcher.documents[*did_web_document_url(signer.did)] = model::to_json(signer.document);
  }
  DidDocuments documents;
  // The key identifiers of all signers in turn, twice: each document is read
  // for its first, and the others come after other documents were read.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < mixed.kids.size(); ++k) {
      for (const Signer& signer : signers) {
        if (k >= signer.kids.size()) continue;
        const std::string& kid = signer.kids[k];
        const std::string url = *did_web_document_url(signer.did);
        EXPECT_EQ(describe(documents.signer_key(fetcher, url, signer.did, kid)),
                  describe(parsed_outcome(signer.document, signer.did, kid)))
            << signer.did << " asked for " << kid;
      }
    }
  }
  EXPECT_EQ(documents.work().fetches, signers.size());
  EXPECT_EQ(documents.work().reads, signers.size());
}

// The bytes of the process's memory that are in RAM now.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// For documents of each shape, read one after another: neither the
// process's resident memory nor what the run says it keeps grows by more
// than a small part of each document's text, whatever its parsed value took.
TEST(DidDocuments, KeepFarLessThanEachDocument) {
  const JsonValue jwk = TestSigner{"did:web:example.com"}.jwk();
  struct Shape {
    std::string name;
    std::function<JsonValue(const std::string& did)> document;
    double most;  // of the document's text
  };
  const Shape shapes[] = {
      {"many short references",
       [](const std::string& did) {
         static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
         JsonArray references;
         for (int i = 0; i < 60'000; ++i) {
           references.push_back(std::string{'#', kAlphabet[i % 64], kAlphabet[i / 64 % 64], kAlphabet[i / 4096]});
         }
         return object({{"id", did}, {"assertionMethod", std::move(references)}});
       },
       0.4},
      {"many methods",
       [&](const std::string& did) {
         JsonArray methods;
         JsonArray references;
         for (int i = 0; i < 3'000; ++i) {
           methods.push_back(method(did + "#key-" + std::to_string(i), did, jwk));
           references.push_back(did + "#key-" + std::to_string(i));
         }
         return object({{"id", did}, {"verificationMethod", std::move(methods)}, {"assertionMethod", references}});
       },
       0.3},
      {"many refused keys",
       [&](const std::string& did) {
         JsonArray methods;
         const JsonValue refused = jwk_with(jwk, [](JsonValue& j) { member(j, "alg") = "ES384"; });
         for (int i = 0; i < 3'000; ++i) methods.push_back(method("#key-" + std::to_string(i), did, refused));
         return object({{"id", did}, {"assertionMethod", std::move(methods)}});
       },
       0.05},
      {"a large unrelated member",
       [&](const std::string& did) {
         JsonArray services;
         for (int i = 0; i < 20'000; ++i) {
           services.push_back(object({{"id", "#service-" + std::to_string(i)}, {"type", "LinkedDomains"}}));
         }
         return object({{"id", did},
                        {"verificationMethod", JsonArray{method(did + "#key-1", did, jwk)}},
                        {"assertionMethod", JsonArray{"#key-1"}},
                        {"service", std::move(services)}});
       },
       0.01},
  };
  constexpr int kSigners = 6;
  for (const Shape& shape : shapes) {
    RecordingFetcher fetcher;
    std::vector<std::string> dids;
    for (int s = 0; s < kSigners; ++s) {
      dids.push_back("did:web:signer-" + std::to_string(s) + ".example");
      fetcher.documents[*did_web_document_url(dids.back())] =
          model::to_json(shape.document(dids.back()), model::JsonLayout::Compact);
    }
    const std::size_t text = fetcher.documents.begin()->second.size();
    DidDocuments documents;
    const auto ask = [&](int s) {
      const std::string url = *did_web_document_url(dids[s]);
      return documents.signer_key(fetcher, url, dids[s], dids[s] + "#key-1").has_value();
    };
    // The first document leaves the heap ready for the others of its shape.
    ask(0);
    const std::size_t held = documents.bytes_held();
    [[maybe_unused]] const std::size_t resident = resident_bytes();
    for (int s = 1; s < kSigners; ++s) ask(s);
    const auto bound = static_cast<std::size_t>(shape.most * static_cast<double>(text)) * (kSigners - 1);
    EXPECT_LE(documents.bytes_held() - held, bound) << shape.name << ", documents of " << text << " bytes";
#ifndef __SANITIZE_ADDRESS__  // whose quarantine keeps what is released
    // What the heap keeps of what it gave back, in pages of up to 2 MiB, and
    // the keys asked for.
    const std::size_t allowance = std::size_t{2} << 20;
    const auto grown = static_cast<std::ptrdiff_t>(resident_bytes()) - static_cast<std::ptrdiff_t>(resident);
    EXPECT_LE(grown, static_cast<std::ptrdiff_t>(bound + allowance))
        << shape.name << ", documents of " << text << " bytes";
#endif
  }
}

}  // namespace
}  // namespace velmora::validate
