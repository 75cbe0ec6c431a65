#pragma once
// Helpers of the validation tests: reading a catalog from JSON text,
// validating it at a fixed present, and showing the issues as lines.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/model/catalog_reader.hpp"
#include "velmora/signing/base64url.hpp"
#include "velmora/validate/report.hpp"
#include "velmora/validate/validate.hpp"

namespace velmora::validate::testing {

/// 2025-06-01T00:00:00Z, the present of the tests unless they say otherwise.
inline std::chrono::system_clock::time_point test_now() {
  return std::chrono::sys_days(std::chrono::year(2025) / 6 / 1);
}

/// "code | path | message".
inline std::string issue_line(const ValidationIssue& issue) {
  return std::string(rule_code(issue.rule)) + " | " + issue.path + " | " + issue.message;
}

struct Outcome {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  bool valid = false;
  std::string level;
};

inline Outcome outcome_of(const ValidationReport& report) {
  Outcome o;
  for (const auto& issue : report.errors) o.errors.push_back(issue_line(issue));
  for (const auto& issue : report.warnings) o.warnings.push_back(issue_line(issue));
  o.valid = report.valid;
  o.level = std::string(conformance_level_name(report.conformance));
  return o;
}

inline model::Velmora read_catalog_text(std::string_view json) {
  auto catalog = model::parse_catalog_str(json);
  EXPECT_TRUE(catalog) << (catalog ? "" : catalog.error().text()) << "\n" << json;
  return catalog ? std::move(*catalog) : model::Velmora{};
}

/// Validates the catalog `json` at `test_now()` (or `options.now`).
inline Outcome validate_text(std::string_view json, ValidationOptions options = {}) {
  if (!options.now) options.now = test_now();
  return outcome_of(validate_with_options(read_catalog_text(json), options));
}

/// `text` with each placeholder replaced by its value.
inline std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

/// A detached JWS whose protected header is the JSON text `header`.
inline std::string detached_jws(std::string_view header) {
  return signing::base64url_encode(header) + "..c2lnbmF0dXJl";
}

/// A catalog of version 1.0 whose entries are the JSON texts `entries`.
inline std::string catalog_of(std::string_view entries) {
  return R"({"specVersion":"1.0","entries":[)" + std::string(entries) + "]}";
}

inline const std::string kDigest = "sha256:" + std::string(64, 'a');

}  // namespace velmora::validate::testing
