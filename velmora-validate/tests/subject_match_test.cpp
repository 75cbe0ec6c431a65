// A trust manifest's subject against its entry.

#include "velmora/validate/subject_match.hpp"

#include <gtest/gtest.h>

namespace velmora::validate {
namespace {

// The base entry has identifier, type and digest but no version, so subject_of gives a subject
// equal to it in all four members.
model::CatalogEntry entry() {
  model::CatalogEntry e;
  e.identifier = "urn:a";
  e.type = "t";
  e.digest = "sha256:ab";
  return e;
}

// An absent entry digest becomes an empty subject digest, which the table shows is skipped in the
// comparison.
model::Subject subject_of(const model::CatalogEntry& e) {
  model::Subject s;
  s.identifier = e.identifier;
  s.type = e.type;
  s.digest = e.digest.value_or("");
  s.version = e.version;
  return s;
}

// Keeps only the member names, in the order the check reports them.
std::vector<std::string> members(const std::vector<SubjectMismatch>& mismatches) {
  std::vector<std::string> out;
  for (const auto& m : mismatches) out.emplace_back(m.member);
  return out;
}

using Members = std::vector<std::string>;

TEST(SubjectMatch, EqualMembersMatch) {
  const auto e = entry();
  EXPECT_TRUE(check_subject_matches_entry(e, subject_of(e)).empty());
}

// An empty subject identifier, an empty entry type, and an empty or absent digest on either side
// each skip that member's comparison, and digests compare case-sensitively. Version compares
// presence as well as value, so "" differs from none, but two empty strings match.
TEST(SubjectMatch, Table) {
  const struct {
    std::string name;
    // Captureless generic lambdas convert to this plain function pointer, and the parameter types
    // are deduced from it.
    void (*change)(model::CatalogEntry&, model::Subject&);
    Members mismatches;
  } cases[] = {
      {"an empty subject identifier", [](auto&, auto& s) { s.identifier = ""; }, {}},
      {"another identifier", [](auto&, auto& s) { s.identifier = "urn:b"; }, {"identifier"}},
      {"an empty identifier and another type", [](auto&, auto& s) { s.identifier = "", s.type = "u"; }, {"type"}},
      {"an entry without type", [](auto& e, auto& s) { e.type = "", s.type = "u"; }, {}},
      {"a digest in other letter case", [](auto&, auto& s) { s.digest = "SHA256:AB"; }, {"digest"}},
      {"an entry without digest", [](auto& e, auto&) { e.digest.reset(); }, {}},
      {"an entry with an empty digest", [](auto& e, auto&) { e.digest = ""; }, {}},
      {"an empty subject digest", [](auto&, auto& s) { s.digest = ""; }, {}},
      {"a version on the subject only", [](auto&, auto& s) { s.version = "1"; }, {"version"}},
      {"a version on the entry only", [](auto& e, auto&) { e.version = "1"; }, {"version"}},
      {"an empty version on one side", [](auto&, auto& s) { s.version = ""; }, {"version"}},
      {"empty versions on both", [](auto& e, auto& s) { e.version = "", s.version = ""; }, {}},
      {"everything differs",
       [](auto& e, auto& s) { s.identifier = "x", s.type = "y", s.digest = "z", e.version = "1", s.version = "2"; },
       {"identifier", "type", "digest", "version"}},
  };
  for (const auto& c : cases) {
    auto e = entry();
    auto s = subject_of(e);
    // Each row starts from a fresh matching pair, so changes never carry over between rows.
    c.change(e, s);
    EXPECT_EQ(members(check_subject_matches_entry(e, s)), c.mismatches) << c.name;
  }
}

// Values are quoted with their quotes escaped. Version is printed as None or Some("...") with
// escapes, so the tab shows as \t. Mismatches come in identifier, type, digest, version order.
TEST(SubjectMatch, Messages) {
  auto e = entry();
  e.version = "1\t";
  model::Subject s;
  s.identifier = "urn:\"b\"";
  s.type = "u";
  s.digest = "sha256:cd";
  EXPECT_EQ(check_subject_matches_entry(e, s),
            (std::vector<SubjectMismatch>{
                {"identifier", "subject.identifier \"urn:\\\"b\\\"\" must equal the entry identifier \"urn:a\""},
                {"type", "subject.type \"u\" must equal the entry type \"t\""},
                {"digest", "subject.digest \"sha256:cd\" must equal the entry digest \"sha256:ab\""},
                {"version",
                 "subject.version None must be present exactly when the entry version is and equal it "
                 "(Some(\"1\\t\"))"},
            }));
}

}  // namespace
}  // namespace velmora::validate
