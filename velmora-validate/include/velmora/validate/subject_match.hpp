#pragma once
// Whether a trust manifest's subject names the entry that carries it.

#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/catalog.hpp"

namespace velmora::validate {

/// One disagreement: the subject member ("identifier", "type", "digest" or
/// "version") and the message that describes it.
struct SubjectMismatch {
  std::string_view member;
  std::string message;

  friend bool operator==(const SubjectMismatch&, const SubjectMismatch&) = default;
};

/// Every disagreement between `subject` and `entry`, at most one per member,
/// in the order identifier, type, digest, version; empty when they match.
/// Empty subject texts and an entry without type or digest are not
/// compared; the versions must be both absent or both present and equal.
std::vector<SubjectMismatch> check_subject_matches_entry(const model::CatalogEntry& entry,
                                                         const model::Subject& subject);

}  // namespace velmora::validate
