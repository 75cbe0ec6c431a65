#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "method_index.hpp"
#include "selection_table.hpp"
#include "velmora/signing/jwk.hpp"
#include "velmora/signing/strict_reader.hpp"
#include "velmora/validate/verify_check.hpp"

namespace velmora::validate {

// One signer's DID document as the run keeps it once read: the failure that
// ends every signature check against it, or what selection gives each
// identifier that it authorizes, and the keys of the key identifiers asked
// for so far. The parsed document is not kept.
struct DidDocuments::Document {
  std::optional<SignerKey> refusal;
  SelectionTable selections;
  std::vector<SignerKey> read_failures;  // why a selected JWK gives no point, by number
  std::map<std::string, SignerKey, std::less<>> keys;
};

DidDocuments::DidDocuments() = default;
DidDocuments::~DidDocuments() = default;

std::unique_ptr<DidDocuments::Document> DidDocuments::read(DocumentFetcher& fetcher, const std::string& url,
                                                           std::string_view did) {
  auto document = std::make_unique<Document>();
  ++work_.fetches;
  auto bytes = fetcher.fetch(url);
  if (!bytes) {
    document->refusal = std::unexpected(unverifiable_did_fetch(std::move(bytes.error())));
    return document;
  }
  ++work_.reads;
  auto parsed = signing::parse_json_strict(*bytes);
  std::string().swap(*bytes);
  if (!parsed) {
    document->refusal = std::unexpected(failed_did_document_json(signing::TrustError::json(parsed.error())));
    return document;
  }
  const MethodIndex methods(*parsed, did);
  work_.methods_indexed += methods.examined();
  if (!methods.id_matches()) {
    document->refusal =
        std::unexpected(CheckResult::failed(selection_failure_text({SelectionFailure::Kind::IdDiffers}, did, {})));
    return document;
  }
  // Of a selected JWK, its point is kept, or why it gives none: that
  // failure once for all the keys that share it. Whether the point lies on
  // the curve is found out when a key identifier first asks.
  std::map<std::string, std::size_t, std::less<>> failure_numbers;
  SelectionTable::Builder selections;
  methods.for_each_authorized([&](std::string_view key, const MethodSelection& selection) {
    if (!selection) return selections.add(key, selection.error());
    auto point = signing::read_p256_jwk_point(**selection);
    if (point) return selections.add(key, *point);
    CheckResult failure = failed_from_trust_error(point.error());
    const auto [found, added] = failure_numbers.try_emplace(failure.reason(), document->read_failures.size());
    if (added) document->read_failures.emplace_back(std::unexpected(std::move(failure)));
    selections.add(key, found->second);
  });
  document->selections = std::move(selections).finish();
  document->read_failures.shrink_to_fit();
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
    const auto failed = [&](const SelectionFailure& failure) -> SignerKey {
      return std::unexpected(CheckResult::failed(selection_failure_text(failure, did, kid)));
    };
    const auto reference = kid_key(did, kid);
    const auto outcome = reference ? document.selections.find(*reference) : std::nullopt;
    if (!outcome) return failed({SelectionFailure::Kind::NotAuthorized});
    if (const auto* failure = std::get_if<SelectionFailure>(&*outcome)) return failed(*failure);
    ++work_.keys_read;
    if (const auto* number = std::get_if<std::size_t>(&*outcome)) return document.read_failures[*number];
    auto key = signing::p256_public_key_of_point(std::get<KeyPoint>(*outcome));
    if (!key) return std::unexpected(failed_from_trust_error(key.error()));
    return std::move(*key);
  }();
  return document.keys.emplace(std::string(kid), std::move(key)).first->second;
}

std::size_t DidDocuments::bytes_held() const {
  std::size_t bytes = 0;
  for (const auto& [did, document] : documents_) {
    bytes += did.capacity() + sizeof(Document) + document->selections.bytes() +
             document->read_failures.capacity() * sizeof(SignerKey);
    for (const SignerKey& failure : document->read_failures) bytes += failure.error().reason().capacity();
  }
  return bytes;
}

}  // namespace velmora::validate
