// One document that breaks every rule: the whole report, as lines and as
// JSON, compared with the files beside it in golden/.

#include <fstream>
#include <set>
#include <sstream>

#include "validation_fixture.hpp"
#include "velmora/validate/report_json.hpp"

namespace velmora::validate {
namespace {

std::string read_golden(const std::string& name) {
  // Binary mode keeps the golden file's bytes, line endings included, exactly as stored for the
  // comparison.
  std::ifstream in(std::string(VELMORA_TEST_DIR) + "/golden/" + name, std::ios::binary);
  // Not fatal: a missing file reads as empty text, and the later equality check then fails showing
  // the produced text.
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ValidationReport all_rules_report() {
  ValidationOptions options;
  options.now = testing::test_now();
  // A limit of 1 makes the nested-depth rule fire with only shallow nesting in the golden
  // document.
  options.max_nesting_depth = 1;
  return validate_with_options(testing::read_catalog_text(read_golden("all_rules.json")), options);
}

TEST(AllRules, Lines) {
  const ValidationReport report = all_rules_report();
  std::string text = "valid: " + std::string(report.valid ? "true" : "false") +
                     "\nconformance: " + std::string(conformance_level_name(report.conformance)) + "\nerrors:\n";
  for (const auto& issue : report.errors) text += testing::issue_line(issue) + "\n";
  text += "warnings:\n";
  for (const auto& issue : report.warnings) text += testing::issue_line(issue) + "\n";
  EXPECT_EQ(text, read_golden("all_rules.txt"));

  std::set<RuleId> seen;
  for (const auto& issue : report.errors) seen.insert(issue.rule);
  for (const auto& issue : report.warnings) seen.insert(issue.rule);
  // Every rule id must appear at least once among the errors and warnings together.
  EXPECT_EQ(seen.size(), kRuleCount);
}

TEST(AllRules, Json) {
  const ValidationReport report = all_rules_report();
  std::string out;
  platform::StringSink sink(out);
  ASSERT_TRUE(write_validation_json(sink, report.valid, report.conformance, issues_to_json(report.errors),
                                    issues_to_json(report.warnings)));
  EXPECT_EQ(out, read_golden("all_rules.report.json"));
}

}  // namespace
}  // namespace velmora::validate
