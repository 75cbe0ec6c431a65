#include <optional>

#include "method_index.hpp"
#include "velmora/signing/strict_reader.hpp"
#include "velmora/validate/verify_check.hpp"

namespace velmora::validate {

// One signer's DID document as the run read it: the failure that ends every
// signature check against it, or the parsed document, its methods by
// identifier and the keys of the key identifiers asked for so far.
struct DidDocuments::Document {
  std::optional<SignerKey> refusal;
  model::JsonValue value;
  std::optional<MethodIndex> methods;  // views into `value`
  std::map<std::string, SignerKey, std::less<>> keys;
};

DidDocuments::DidDocuments() = default;
DidDocuments::~DidDocuments() = default;

std::unique_ptr<DidDocuments::Document> DidDocuments::read(DocumentFetcher& fetcher, const std::string& url,
                                                           std::string_view did) {
  // Filled where it stays: the index views the parsed value.
  auto document = std::make_unique<Document>();
  ++work_.fetches;
  auto bytes = fetcher.fetch(url);
  if (!bytes) {
    document->refusal = std::unexpected(unverifiable_did_fetch(std::move(bytes.error())));
    return document;
  }
  ++work_.reads;
  auto parsed = signing::parse_json_strict(*bytes);
  if (!parsed) {
    document->refusal = std::unexpected(failed_did_document_json(signing::TrustError::json(parsed.error())));
    return document;
  }
  document->value = std::move(*parsed);
  document->methods.emplace(document->value, did);
  work_.methods_indexed += document->methods->examined();
  return document;
}

const DidDocuments::SignerKey& DidDocuments::signer_key(DocumentFetcher& fetcher, const std::string& url,
                                                        std::string_view did, std::string_view kid) {
  auto found = documents_.find(did);
  if (found == documents_.end()) found = documents_.emplace(std::string(did), read(fetcher, url, did)).first;
  Document& document = *found->second;
  if (document.refusal) return *document.refusal;
  if (const auto known = document.keys.find(kid); known != document.keys.end()) return known->second;

  SignerKey key = [&]() -> SignerKey {
    const auto jwk = document.methods->select(kid);
    if (!jwk) return std::unexpected(CheckResult::failed(jwk.error()));
    ++work_.keys_read;
    auto parsed = signing::parse_p256_jwk(**jwk);
    if (!parsed) return std::unexpected(failed_from_trust_error(parsed.error()));
    return std::move(*parsed);
  }();
  return document.keys.emplace(std::string(kid), std::move(key)).first->second;
}

}  // namespace velmora::validate
