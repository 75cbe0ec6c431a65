/*
 * Lists the places where a manifest's subject disagrees with the catalog entry it belongs to. Each
 * item holds a member name and a formatted message giving the subject's value and then the
 * entry's.
 */
#include "velmora/validate/subject_match.hpp"

#include "quoted.hpp"
#include "rule_table.hpp"

namespace velmora::validate {

std::vector<SubjectMismatch> check_subject_matches_entry(const model::CatalogEntry& entry,
                                                         const model::Subject& subject) {
  std::vector<SubjectMismatch> mismatches;
  const auto differ = [&](std::string_view member, MessageRef message, std::string_view theirs, std::string_view ours) {
    mismatches.push_back({member, format_message(message, quoted(theirs), quoted(ours))});
  };
  // An empty subject member is skipped here, since its absence is handled by a separate rule.
  if (!subject.identifier.empty() && subject.identifier != entry.identifier) {
    differ("identifier", msg::kSubjectIdentifier, subject.identifier, entry.identifier);
  }
  if (!subject.type.empty() && !entry.type.empty() && subject.type != entry.type) {
    differ("type", msg::kSubjectType, subject.type, entry.type);
  }
  // The digest is compared only when both sides have a non-empty value.
  if (entry.digest && !entry.digest->empty() && !subject.digest.empty() && subject.digest != *entry.digest) {
    differ("digest", msg::kSubjectDigest, subject.digest, *entry.digest);
  }
  // Unlike the members above, the version is compared with no emptiness check, and both values go
  // through optional_quoted rather than quoted.
  if (subject.version != entry.version) {
    mismatches.push_back({"version", format_message(msg::kSubjectVersion, optional_quoted(subject.version),
                                                    optional_quoted(entry.version))});
  }
  return mismatches;
}

}  // namespace velmora::validate
