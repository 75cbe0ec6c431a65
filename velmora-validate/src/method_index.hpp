#pragma once
// The verification methods of one DID document, indexed by identifier for
// the DID that the document belongs to, so that a key identifier finds its
// methods by a lookup instead of a walk of the document.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/json_value.hpp"

namespace velmora::validate {

/// The "id" of `method` when it is an object whose "id" is a string; a
/// view into `method`. Cannot fail.
std::optional<std::string_view> method_id(const model::JsonValue& method);

/// The text under which a method id or an "assertionMethod" reference of
/// `did`'s document is indexed: a reference that begins with "#" as it
/// stands (it names `did` followed by it), an absolute one that begins with
/// `did` and "#" without that `did`, any other as it stands. Two references
/// name the same identifier exactly when their texts are equal. A view of
/// `reference`; cannot fail.
std::string_view reference_key(std::string_view did, std::string_view reference);

/// The text under which `kid` is looked up among `did`'s references
/// (`reference_key`), or nothing when no reference can name it (a kid that
/// begins with "#" but not with `did`). A view of `kid`; cannot fail.
std::optional<std::string_view> kid_key(std::string_view did, std::string_view kid);

/// Why a key identifier selects no key from a DID document, in the order
/// that selection checks.
struct SelectionFailure {
  enum class Kind : std::uint8_t {
    IdDiffers,          // the document's id is not the DID
    NotAuthorized,      // "assertionMethod" does not authorize the identifier
    MethodCount,        // not exactly one method carries the identifier
    ControllerDiffers,  // the one method's controller is not the DID
    NoPublicKeyJwk,     // the one method has no "publicKeyJwk"
  };
  Kind kind;
  std::size_t methods = 0;  // for MethodCount: how many methods carry it

  friend bool operator==(const SelectionFailure&, const SelectionFailure&) = default;
};

/// The reason that `failure` gives for `kid` in `did`'s document, as
/// `MethodIndex::select` words it. Cannot fail.
std::string selection_failure_text(const SelectionFailure& failure, std::string_view did, std::string_view kid);

/// The "publicKeyJwk" value of the method that a key identifier selects, or why it selects none.
using MethodSelection = std::expected<const model::JsonValue*, SelectionFailure>;

/// The methods of one DID document for one DID: the objects of
/// "verificationMethod" and those embedded in "assertionMethod" by
/// identifier, and the identifiers that "assertionMethod" authorizes. Views
/// into the document, which must outlive the index and stay where it is.
class MethodIndex {
 public:
  /// Indexes `document`, the DID document of `did`. A document that is not
  /// an object or whose "id" is not `did` indexes nothing: every selection
  /// then fails on the id. Cannot fail.
  MethodIndex(const model::JsonValue& document, std::string_view did);

  /// The "publicKeyJwk" value of the one method that `kid` names, which
  /// "assertionMethod" must authorize. Fails with the reason when the
  /// document's id is not the DID, when `kid` is not authorized, when not
  /// exactly one method carries it, when that method's controller is not the
  /// DID, or when it has no "publicKeyJwk".
  std::expected<const model::JsonValue*, std::string> select(std::string_view kid) const;

  /// `select` with the reason as a `SelectionFailure`.
  MethodSelection find(std::string_view kid) const;

  /// Whether the document is an object whose "id" is the DID.
  bool id_matches() const { return id_matches_; }

  /// Calls `visit` once for each identifier that "assertionMethod"
  /// authorizes, in ascending byte order of its key (`reference_key`), with
  /// that key and what selecting it gives (never `IdDiffers` nor
  /// `NotAuthorized`). Visits nothing when the id does not match.
  void for_each_authorized(const std::function<void(std::string_view key, const MethodSelection&)>& visit) const;

  /// The number of elements of "verificationMethod" and "assertionMethod"
  /// that building the index examined.
  std::size_t examined() const { return examined_; }

 private:
  // What the authorized key `key` selects.
  MethodSelection select_authorized(std::string_view key) const;

  struct Candidate {
    std::string_view key;
    const model::JsonObject* method;
  };

  std::string did_;
  bool id_matches_ = false;
  std::vector<Candidate> candidates_;         // by key; document order within a key
  std::vector<std::string_view> authorized_;  // sorted
  std::size_t examined_ = 0;
};

}  // namespace velmora::validate
