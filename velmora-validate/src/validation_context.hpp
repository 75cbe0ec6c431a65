#pragma once
// The working state of one validation run: the issues found so far, the
// run's present, and the path of the place being checked.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "rule_table.hpp"
#include "velmora/validate/jws_header.hpp"
#include "velmora/validate/report.hpp"
#include "velmora/validate/timestamp.hpp"

namespace velmora::validate {

struct ValidationContext {
  std::vector<ValidationIssue> errors;
  std::vector<ValidationIssue> warnings;
  /// The present for the signature time windows.
  UtcDateTime now;
  std::uint64_t max_nesting_depth = model::kMaxNestingDepth;
  /// The path of the element being checked; steps are added and removed by
  /// `PathStep`.
  std::string path;
  /// The last digest text that parsed; the same text again needs no new parse.
  std::string last_valid_digest;
  /// The last JWS protected header that read, as text and as read: the
  /// manifests of one signer repeat it.
  std::string last_header_text;
  std::optional<JwsHeader> last_header;

  /// Records an issue of `message` at the current path followed by `suffix`
  /// (".member", or "" for the element itself), with `args` in the message's
  /// places. The issue goes to the errors or the warnings as its rule says.
  template <class... Args>
  void report(MessageRef message, std::string_view suffix, const Args&... args) {
    report_text(message.rule, suffix, format_message(message, args...));
  }

  /// Records an issue of `rule` with a message composed elsewhere.
  void report_text(RuleId rule, std::string_view suffix, std::string text) {
    std::string issue_path;
    issue_path.reserve(path.size() + suffix.size());
    issue_path.append(path).append(suffix);
    auto& list = rule_is_warning(rule) ? warnings : errors;
    list.push_back(ValidationIssue{std::move(issue_path), std::move(text), rule});
  }
};

/// Extends a context's path by one step for the lifetime of the object:
/// ".member", or ".member[index]".
class PathStep {
 public:
  PathStep(ValidationContext& context, std::string_view member) : path_(context.path), size_(path_.size()) {
    path_.push_back('.');
    path_.append(member);
  }
  PathStep(ValidationContext& context, std::string_view member, std::size_t index) : PathStep(context, member) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    path_.push_back('[');
    path_.append(digits, end);
    path_.push_back(']');
  }
  PathStep(const PathStep&) = delete;
  PathStep& operator=(const PathStep&) = delete;
  ~PathStep() { path_.resize(size_); }

 private:
  std::string& path_;
  std::size_t size_;
};

}  // namespace velmora::validate
