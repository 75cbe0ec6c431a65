#pragma once
// What validation takes and gives: options, issues, the report and the
// conformance level.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/catalog.hpp"
#include "velmora/validate/rule_id.hpp"

namespace velmora::validate {

enum class ConformanceLevel : std::uint8_t { Minimal, Discoverable, Trusted };

/// "minimal", "discoverable" or "trusted".
std::string_view conformance_level_name(ConformanceLevel level);

struct ValidationOptions {
  /// Signers whose endorsement counts; read by trust verification only.
  std::vector<std::string> trusted_signers;
  /// Read by trust verification only.
  std::optional<std::string> base_url;
  /// How many levels of nested catalogs below the root are validated.
  std::uint64_t max_nesting_depth = model::kMaxNestingDepth;
  /// The present for the signature time windows; absent means the system
  /// clock, read once when validation starts.
  std::optional<std::chrono::system_clock::time_point> now;
};

/// One finding: where, what, and by which rule.
struct ValidationIssue {
  /// "catalog", then ".member" and "[index]" steps into the document.
  std::string path;
  std::string message;
  RuleId rule;

  friend bool operator==(const ValidationIssue&, const ValidationIssue&) = default;
};

struct ValidationReport {
  std::vector<ValidationIssue> errors;
  std::vector<ValidationIssue> warnings;
  /// True exactly when `errors` is empty.
  bool valid = true;
  ConformanceLevel conformance = ConformanceLevel::Minimal;
};

}  // namespace velmora::validate
