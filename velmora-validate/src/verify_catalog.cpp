/*
 * Verifies the trust of a catalog. The bytes are read twice, by the model and by a strict JSON
 * reader, and then validated. Next come the catalog's own signature, each entry's trust manifests,
 * and each entry's artifact digest. Control runs verify_catalog, verify_entries, verify_entry,
 * verify_entry_manifests and then verify_trust_manifest, all sharing one VerifyContext (the base
 * URL, the present and the fetcher). The `null_data` flags are aligned by index with the model's
 * entries. A crypto-library failure in any check ends the whole run with an error instead of a
 * report.
 */
#include "velmora/validate/verify_catalog.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "velmora/model/json_events.hpp"
#include "velmora/platform/url.hpp"
#include "velmora/signing/canonical_json.hpp"
#include "velmora/signing/digest.hpp"
#include "velmora/signing/strict_reader.hpp"
#include "velmora/validate/did_web.hpp"
#include "velmora/validate/subject_match.hpp"
#include "velmora/validate/validate.hpp"
#include "velmora/validate/verify_signature.hpp"

namespace velmora::validate {
namespace {

// The element at `index` of the array member `name` of `raw`; JSON null when
// `raw` is no object, the member no array or the array too short.
const model::JsonValue& raw_element(const model::JsonValue& raw, std::string_view name, std::size_t index) {
  // Returned by reference when there is no element, so it is static to keep that reference valid
  // after the function returns.
  static const model::JsonValue kNull;
  const model::JsonObject* object = raw.if_object();
  const model::JsonValue* member = object != nullptr ? object->find(name) : nullptr;
  const model::JsonArray* array = member != nullptr ? member->if_array() : nullptr;
  // The index is bounds-checked: with an "entries" array of 2 elements, index 2 yields the static
  // value instead of reading past the end.
  return array != nullptr && index < array->size() ? (*array)[index] : kNull;
}

// Whether the raw entry gives its "data" as null.
bool gives_null_data(const model::JsonValue& raw_entry) {
  const model::JsonObject* object = raw_entry.if_object();
  const model::JsonValue* data = object != nullptr ? object->find("data") : nullptr;
  // An absent "data" member and a non-object entry both give false; only a member that is present
  // and null gives true.
  return data != nullptr && data->is_null();
}

// Follows a strict read of a catalog text without building its value, noting
// for each element of the root's "entries" whether it gives "data" as null.
class NullDataScan final : public model::JsonEventHandler {
 public:
  // One flag per element of the root's "entries", in document order, including elements that are
  // not objects. That keeps it aligned with the model's entry indexes.
  std::vector<bool> null_data;

  void null_value() override {
    // `data_next_` is only set at depth 3 inside "entries", so the element this null belongs to
    // has already pushed its flag and `back()` has something to refer to.
    if (data_next_) null_data.back() = true;
    value();
  }
  void bool_value(bool) override { value(); }
  void number_value(const model::JsonValue&, std::string_view) override { value(); }
  void string_value(std::string_view) override { value(); }
  void begin_array() override {
    // Only an array opened directly as the value of the root's "entries" member counts. An
    // "entries" member deeper down leaves `in_entries_` false.
    if (depth_ == 1 && entries_next_) in_entries_ = true;
    value();
    ++depth_;
  }
  void end_array() override {
    // Closing the array that brought the depth back to 1 is closing "entries" (or another
    // root-level array, where the flag was already false).
    if (--depth_ == 1) in_entries_ = false;
  }
  void begin_object() override {
    value();
    ++depth_;
  }
  void member_name(std::string_view name) override {
    // Set for the member's value only; `value()` clears it as soon as that value begins.
    if (depth_ == 1) entries_next_ = name == "entries";
    // Only "data" members directly inside an entry object qualify. A nested object's "data" member
    // is at depth 4 and is ignored.
    if (depth_ == 3 && in_entries_) data_next_ = name == "data";
  }
  void end_object() override { --depth_; }

 private:
  // A value begins: an element of "entries" among others.
  void value() {
    // Each element of "entries" starts with a false flag. `null_value` later turns it true if its
    // "data" member is null.
    if (depth_ == 2 && in_entries_) null_data.push_back(false);
    // Clearing here means a flag applies only to the single value right after its member name. For
    // example, "data":{} clears `data_next_` in `begin_object` before any inner null is seen.
    entries_next_ = data_next_ = false;
  }

  // Open arrays and objects: 1 within the root object, 2 within its
  // "entries", 3 within an entry.
  std::size_t depth_ = 0;
  bool entries_next_ = false;
  bool in_entries_ = false;
  bool data_next_ = false;
};

// The first reason why `manifest`, signed by `signer`, is not bound to `entry`.
CheckResult release_binding(const model::CatalogEntry& entry, const model::TrustManifest& manifest,
                            std::string_view signer) {
  // The checks run in a fixed order and the first failing reason is returned. A signer mismatch is
  // therefore reported even when the subject is also missing.
  if (signer != manifest.contributor) return CheckResult::failed("the signer is not the contributor");
  // An absent digest and an empty digest are both treated as no digest.
  if (!entry.digest || entry.digest->empty()) return CheckResult::failed("the entry has no digest");
  if (!manifest.subject) return CheckResult::failed("the manifest has no subject");
  const model::Subject& subject = *manifest.subject;
  if (subject.identifier.empty() || subject.type.empty() || subject.digest.empty()) {
    return CheckResult::failed("the subject is incomplete");
  }
  auto mismatches = check_subject_matches_entry(entry, subject);
  // Only the first mismatch's message is kept, matching "the first reason" contract.
  if (!mismatches.empty()) return CheckResult::failed(std::move(mismatches.front().message));
  return CheckResult::verified();
}

// The entry's content (inline data, else the https URL fetched) against its digest.
CheckResult check_artifact(const VerifyContext& context, const model::CatalogEntry& entry,
                           const model::JsonValue* data) {
  std::string content;
  if (data != nullptr) {
    // Inline data is compared in its canonical byte form, so member order and whitespace in the
    // document do not change the digest check. A null value passed in here is also treated as
    // inline data.
    auto canonical = signing::canonical_bytes_of_value(*data);
    if (!canonical) return failed_from_trust_error(signing::TrustError::json(std::move(canonical.error())));
    content = std::move(*canonical);
  } else {
    // An absent url parses as the empty string. A relative url is resolved against the base URL
    // only when one was given.
    const auto url = platform::Url::parse(entry.url.value_or(""), context.base_url ? &*context.base_url : nullptr);
    if (!url)
      return CheckResult::failed(fmt::format("the entry url is not a URL: {}", platform::to_string(url.error())));
    // A URL that parses but is not https is unverifiable rather than failed, because nothing was
    // fetched to compare.
    if (url->scheme() != "https") return CheckResult::unverifiable("only https artifacts are fetched");
    auto fetched = context.fetcher.fetch(url->href());
    if (!fetched) return unverifiable_artifact_fetch(std::move(fetched.error()));
    content = std::move(*fetched);
  }
  // An absent digest is checked as the empty string. `verify_digest` returns an error for a
  // malformed digest, or a bool for the match itself.
  const auto matches = signing::verify_digest(entry.digest.value_or(""), content);
  if (!matches) return failed_from_trust_error(matches.error());
  if (!*matches) return CheckResult::failed("the content does not match the entry digest");
  return CheckResult::verified();
}

// A manifest counts only when both its signature and its binding to the entry verified; one alone
// is not enough.
bool fully_verified(const ManifestVerification& manifest) {
  return manifest.signature.is(CheckStatus::Verified) && manifest.release_binding.is(CheckStatus::Verified);
}

// The first check of `report`, in its order, that the crypto library could
// not make; nullptr when there is none.
const CheckResult* crypto_library_failure(const VerificationReport& report) {
  // The search order is the catalog signature first, then, for each entry in turn, its manifests'
  // signatures and then its artifact.
  if (report.catalog_signature.crypto_library_failed()) return &report.catalog_signature;
  for (const EntryVerification& entry : report.entries) {
    for (const ManifestVerification& manifest : entry.manifests) {
      if (manifest.signature.crypto_library_failed()) return &manifest.signature;
    }
    if (entry.artifact.crypto_library_failed()) return &entry.artifact;
  }
  return nullptr;
}

}  // namespace

std::string VerifyError::text() const {
  // `cause_` holds one of three kinds; each gets its own prefix, while a crypto-library message is
  // returned as it stands.
  if (const auto* json = std::get_if<signing::TrustError>(&cause_)) {
    return "not a valid JSON document: " + json->text();
  }
  if (const auto* library = std::get_if<std::string>(&cause_)) return *library;
  return "not an Velmora document: " + std::get<model::ModelError>(cause_).text();
}

std::expected<VerificationReport, VerifyError> verify_catalog(std::string_view bytes, const ValidationOptions& options,
                                                              DocumentFetcher& fetcher) {
  // The catalog is read by the model, and the same bytes strictly: with the
  // strict reader's error first when both fail. The strict value is built
  // only for a catalog signature, which signs the document as a whole; else
  // a strict read without values notes what the model does not keep (the
  // entries whose data is null).
  auto catalog = model::parse_catalog_bytes(bytes);
  // Set only in the strict-read branch. It is later used as the signed object of the catalog
  // signature, which is why that branch is taken whenever a signature exists.
  std::optional<model::JsonValue> raw_document;
  std::vector<bool> null_data;
  // The strict read also runs when the model read failed, so that a JSON-level error is reported
  // ahead of the model's error.
  if (!catalog || catalog->signature) {
    auto raw = signing::parse_json_strict(bytes);
    if (!raw) return std::unexpected(VerifyError::json(signing::TrustError::json(raw.error())));
    if (!catalog) return std::unexpected(VerifyError::catalog(std::move(catalog.error())));
    // The raw value already exists here, so the null-data flags are taken from it by index instead
    // of running a second, event-based read.
    for (std::size_t i = 0; i < catalog->entries.size(); ++i) {
      null_data.push_back(gives_null_data(raw_element(*raw, "entries", i)));
    }
    raw_document = std::move(*raw);
  } else {
    NullDataScan scan;
    if (auto read = signing::read_json_strict_events(bytes, scan); !read) {
      return std::unexpected(VerifyError::json(signing::TrustError::json(read.error())));
    }
    // The same document read as events fills one flag per "entries" element without building the
    // whole value.
    null_data = std::move(scan.null_data);
  }

  VerificationReport report;
  report.validation = validate_with_options(*catalog, options);

  std::optional<platform::Url> base_url;
  if (options.base_url) {
    // A base URL that does not parse is dropped, and relative entry URLs then fail to resolve in
    // `check_artifact`.
    if (auto parsed = platform::Url::parse(*options.base_url)) base_url = std::move(*parsed);
  }
  const VerifyContext context{
      .base_url = std::move(base_url),
      .now = utc_date_time(options.now.value_or(std::chrono::system_clock::now())),
      .fetcher = fetcher,
  };

  if (catalog->signature) {
    report.catalog_signature =
        verify_jws_signature(context, *catalog->signature, SignedDocumentKind::Catalog, *raw_document);
    // Authorization needs both a verified signature and a signer listed in `trusted_signers`. A
    // verified signature from an unlisted signer leaves this false.
    report.catalog_authorized =
        report.catalog_signature.is(CheckStatus::Verified) &&
        std::ranges::find(options.trusted_signers, catalog->signature->signer) != options.trusted_signers.end();
  }
  report.entries = verify_entries(context, catalog->entries, null_data);
  // This is checked after all entries ran, so the first failure in report order is the one
  // returned.
  if (const CheckResult* failure = crypto_library_failure(report)) {
    return std::unexpected(VerifyError::crypto_library(*failure));
  }

  report.conformance = report.validation.conformance;
  const bool endorsed = std::ranges::any_of(report.entries, &EntryVerification::publisher_endorsed);
  const bool contradicted = std::ranges::any_of(report.entries, &EntryVerification::endorsement_failed);
  // Trusted needs three things: a validation level above Minimal, at least one endorsed entry, and
  // no entry whose endorsement failed. With two entries, one endorsed and one whose publisher
  // signature failed, the level stays as validation set it.
  if (report.validation.conformance != ConformanceLevel::Minimal && endorsed && !contradicted) {
    report.conformance = ConformanceLevel::Trusted;
  }
  return report;
}

std::vector<EntryVerification> verify_entries(const VerifyContext& context,
                                              const std::vector<model::CatalogEntry>& entries,
                                              const std::vector<bool>& null_data) {
  static const model::JsonValue kNull;
  std::vector<EntryVerification> results;
  results.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const model::CatalogEntry& entry = entries[i];
    // Data is chosen in order: the model's data first; else the static value when the strict read
    // saw "data": null; else nullptr, which makes `check_artifact` fetch the url. A `null_data`
    // shorter than `entries` falls through to nullptr.
    const model::JsonValue* data = entry.data ? &*entry.data : i < null_data.size() && null_data[i] ? &kNull : nullptr;
    results.push_back(verify_entry(context, i, entry, data));
  }
  return results;
}

EntryVerification verify_entry(const VerifyContext& context, std::size_t index, const model::CatalogEntry& entry,
                               const model::JsonValue* data) {
  EntryVerification result;
  result.manifests = verify_entry_manifests(context, entry);
  // The artifact is checked, and possibly fetched, only when some manifest fully verified.
  // Otherwise `artifact` keeps its default-constructed result.
  if (std::ranges::any_of(result.manifests, fully_verified)) result.artifact = check_artifact(context, entry, data);

  const bool publisher_holds = std::ranges::any_of(
      result.manifests, [](const ManifestVerification& m) { return m.publisher && fully_verified(m); });
  // Any publisher manifest whose signature or binding failed contradicts the entry, even if
  // another publisher manifest holds.
  const bool publisher_fails = std::ranges::any_of(result.manifests, [](const ManifestVerification& m) {
    return m.publisher && (m.signature.is(CheckStatus::Failed) || m.release_binding.is(CheckStatus::Failed));
  });
  // Endorsed needs a holding publisher manifest and a verified artifact. If the artifact is only
  // unverifiable (for example, an http URL), the entry is neither endorsed nor failed.
  result.publisher_endorsed = publisher_holds && result.artifact.is(CheckStatus::Verified);
  // A holding publisher manifest with an artifact whose digest does not match counts as a failed
  // endorsement.
  result.endorsement_failed = publisher_fails || (publisher_holds && result.artifact.is(CheckStatus::Failed));
  result.identifier = entry.identifier;
  result.index = index;
  return result;
}

std::vector<ManifestVerification> verify_entry_manifests(const VerifyContext& context,
                                                         const model::CatalogEntry& entry) {
  static const model::JsonValue kNull;
  std::vector<ManifestVerification> results;
  results.reserve(entry.trust_manifests.size());
  for (std::size_t j = 0; j < entry.trust_manifests.size(); ++j) {
    const model::TrustManifest& manifest = entry.trust_manifests[j];
    // A manifest without `source_json` is verified against the static default value as its signed
    // object.
    results.push_back(
        verify_trust_manifest(context, entry, manifest, j, manifest.source_json ? *manifest.source_json : kNull));
  }
  return results;
}

ManifestVerification verify_trust_manifest(const VerifyContext& context, const model::CatalogEntry& entry,
                                           const model::TrustManifest& manifest, std::size_t index,
                                           const model::JsonValue& raw_manifest) {
  ManifestVerification result;
  result.contributor = manifest.contributor;
  result.index = index;
  // An unsigned manifest returns only its contributor and index. Its signature, binding and
  // publisher fields keep their defaults, so it is never fully verified.
  if (!manifest.signature) return result;
  const model::Signature& signature = *manifest.signature;
  result.signer = signature.signer;
  result.signature = verify_jws_signature(context, signature, SignedDocumentKind::TrustManifest, raw_manifest);
  // The binding is computed even when the signature failed, so the report shows both outcomes.
  result.release_binding = release_binding(entry, manifest, signature.signer);
  result.publisher = is_publisher_signer(entry.identifier, signature.signer);
  return result;
}

}  // namespace velmora::validate
