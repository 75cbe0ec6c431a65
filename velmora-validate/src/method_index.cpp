// Before any header that brings std::quoted: quoted.hpp calls its own
// quoted() unqualified.
#include "quoted.hpp"
// The rest.
#include <algorithm>

#include <fmt/format.h>

#include "method_index.hpp"

namespace velmora::validate {
namespace {

// The members of an array member of `object`; empty when absent or not an array.
const model::JsonArray& array_member(const model::JsonObject& object, std::string_view name) {
  // One shared empty array, so the returned reference stays valid for absent or non-array members.
  static const model::JsonArray kNone;
  const model::JsonValue* value = object.find(name);
  return value != nullptr && value->is_array() ? value->as_array() : kNone;
}

// Whether the string member `name` of `object` equals `expected`.
bool string_member_is(const model::JsonObject& object, std::string_view name, std::string_view expected) {
  const model::JsonValue* value = object.find(name);
  return value != nullptr && value->is_string() && value->as_string() == expected;
}

// Whether `text` is `did` followed by "#" and anything.
bool is_did_fragment(std::string_view did, std::string_view text) {
  // The '#' must follow did directly: with did "did:web:a.com", "did:web:a.com#k1" and
  // "did:web:a.com#" match, while "did:web:a.com" and "did:web:a.comx#k1" do not.
  return text.size() > did.size() && text.starts_with(did) && text[did.size()] == '#';
}

}  // namespace

std::optional<std::string_view> method_id(const model::JsonValue& method) {
  const model::JsonObject* object = method.if_object();
  const model::JsonValue* id = object != nullptr ? object->find("id") : nullptr;
  return id != nullptr ? id->if_string() : std::nullopt;
}

std::string_view reference_key(std::string_view did, std::string_view reference) {
  // With did "did:web:a.com", both "did:web:a.com#k1" and "#k1" give "#k1", so the absolute and
  // relative forms index alike.
  return is_did_fragment(did, reference) ? reference.substr(did.size()) : reference;
}

std::optional<std::string_view> kid_key(std::string_view did, std::string_view kid) {
  if (is_did_fragment(did, kid)) return kid.substr(did.size());
  // Every reference that begins with "#" stands for the DID followed by it.
  if (kid.starts_with('#')) return std::nullopt;
  return kid;
}

MethodIndex::MethodIndex(const model::JsonValue& document, std::string_view did) : did_(did) {
  const model::JsonObject* object = document.if_object();
  id_matches_ = object != nullptr && string_member_is(*object, "id", did);
  if (!id_matches_) return;
  const auto add_candidate = [&](const model::JsonValue& element) {
    // Only objects with a string id become candidates; method_id has already checked for an
    // object, so as_object is valid here.
    if (const auto id = method_id(element)) candidates_.push_back({reference_key(did, *id), &element.as_object()});
  };
  for (const model::JsonValue& element : array_member(*object, "verificationMethod")) {
    // Counted for every element, including those that are neither objects nor strings.
    ++examined_;
    add_candidate(element);
  }
  for (const model::JsonValue& element : array_member(*object, "assertionMethod")) {
    ++examined_;
    add_candidate(element);
    auto reference = element.if_string();
    // An assertionMethod element authorizes either by a string reference or by the id of an
    // embedded method, so an embedded method is both a candidate and authorized.
    if (!reference) reference = method_id(element);
    if (reference) authorized_.push_back(reference_key(did, *reference));
  }
  // Sorting lets lookups use binary search and equal_range; the stable sort keeps document order
  // among candidates with the same key, and sorting authorized_ puts its repeats next to each
  // other.
  std::ranges::stable_sort(candidates_, {}, &Candidate::key);
  std::ranges::sort(authorized_);
}

std::string selection_failure_text(const SelectionFailure& failure, std::string_view did, std::string_view kid) {
  switch (failure.kind) {
    case SelectionFailure::Kind::IdDiffers:
      return fmt::format("the DID document id is not {}", validate::quoted(did));
    case SelectionFailure::Kind::NotAuthorized:
      return fmt::format("assertionMethod does not authorize {}", validate::quoted(kid));
    case SelectionFailure::Kind::MethodCount:
      return fmt::format("{} selects {} verification methods, not one", validate::quoted(kid), failure.methods);
    case SelectionFailure::Kind::ControllerDiffers:
      return fmt::format("the controller of {} is not {}", validate::quoted(kid), validate::quoted(did));
    case SelectionFailure::Kind::NoPublicKeyJwk:
      return fmt::format("{} has no publicKeyJwk", validate::quoted(kid));
  }
  return {};
}

std::expected<const model::JsonValue*, std::string> MethodIndex::select(std::string_view kid) const {
  const auto selected = find(kid);
  if (!selected) return std::unexpected(selection_failure_text(selected.error(), did_, kid));
  return *selected;
}

MethodSelection MethodIndex::find(std::string_view kid) const {
  // The checks run in SelectionFailure's order: the id, then authorization, then the count,
  // controller and key of the single method.
  if (!id_matches_) return std::unexpected(SelectionFailure{SelectionFailure::Kind::IdDiffers});
  const auto key = kid_key(did_, kid);
  if (!key || !std::ranges::binary_search(authorized_, *key)) {
    return std::unexpected(SelectionFailure{SelectionFailure::Kind::NotAuthorized});
  }
  return select_authorized(*key);
}

void MethodIndex::for_each_authorized(
    const std::function<void(std::string_view key, const MethodSelection&)>& visit) const {
  // The loop never advances i itself: the inner while skips every copy of key, so for keys "#a",
  // "#a", "#b" each key is visited once.
  for (std::size_t i = 0; i < authorized_.size();) {
    const std::string_view key = authorized_[i];
    visit(key, select_authorized(key));
    while (i < authorized_.size() && authorized_[i] == key) ++i;
  }
}

MethodSelection MethodIndex::select_authorized(std::string_view key) const {
  const auto [first, last] = std::ranges::equal_range(candidates_, key, {}, &Candidate::key);
  // The count is zero when no candidate carries the key, and two when, for example, the same id
  // appears in verificationMethod and embedded in assertionMethod.
  if (last - first != 1) {
    return std::unexpected(
        SelectionFailure{SelectionFailure::Kind::MethodCount, static_cast<std::size_t>(last - first)});
  }
  const model::JsonObject& method = *first->method;
  // An absent or non-string controller fails as well; a string one must equal the DID byte for
  // byte.
  if (!string_member_is(method, "controller", did_)) {
    return std::unexpected(SelectionFailure{SelectionFailure::Kind::ControllerDiffers});
  }
  const model::JsonValue* jwk = method.find("publicKeyJwk");
  if (jwk == nullptr) return std::unexpected(SelectionFailure{SelectionFailure::Kind::NoPublicKeyJwk});
  // The pointer points into the document, so it is valid only as long as the document is.
  return jwk;
}

}  // namespace velmora::validate
