// The warnings of a command: each text once, in first-arrival order, and a
// warning about a subject and a problem met before recognised without making
// its text again.

#include "velmora/registry/warning.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::registry {
namespace {

TEST(Warnings, GivesEachTextOnceAndMakesItOncePerSubjectAndProblem) {
  const auto one = std::make_shared<const int>(1);
  const auto two = std::make_shared<const int>(2);
  struct Arrival {
    std::shared_ptr<const int> subject;  // none: given by its text alone
    std::string problem;
    std::string text;
  };
  struct Case {
    std::string name;
    std::vector<Arrival> arrivals;
    std::vector<std::string> texts;
    int made;
  };
  // A text ends with its problem.
  const std::vector<Case> cases = {
      {"one subject and problem met three times",
       {{one, "p", "x: p"}, {one, "p", "x: p"}, {one, "p", "x: p"}},
       {"x: p"},
       1},
      {"one subject, two problems", {{one, "p", "x: p"}, {one, "q", "x: q"}, {one, "p", "x: p"}}, {"x: p", "x: q"}, 2},
      {"two subjects, one text", {{one, "p", "x: p"}, {two, "p", "x: p"}, {two, "p", "x: p"}}, {"x: p"}, 2},
      {"texts alone", {{nullptr, "", "x"}, {nullptr, "", "y"}, {nullptr, "", "x"}}, {"x", "y"}, 0},
      {"first arrival order",
       {{two, "p", "b: p"}, {nullptr, "", "a: q"}, {one, "p", "b: p"}, {one, "q", "a: q"}},
       {"b: p", "a: q"},
       3},
      {"a problem that ends another",
       {{one, "p", "x: p"}, {one, "xp", "y: xp"}, {one, "p", "x: p"}},
       {"x: p", "y: xp"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Warnings warnings;
    int made = 0;
    for (const Arrival& arrival : c.arrivals) {
      if (!arrival.subject) {
        warnings.add(arrival.text);
        continue;
      }
      warnings.add(arrival.subject, arrival.problem, [&] {
        ++made;
        return arrival.text;
      });
    }
    EXPECT_EQ(warnings.texts(), c.texts);
    EXPECT_EQ(made, c.made);
    warnings.clear();
    EXPECT_TRUE(warnings.texts().empty());
  }
}

// Discarded warnings keep nothing and make no text.
TEST(Warnings, DiscardedWarningsMakeNoText) {
  Warnings warnings = Warnings::discarded();
  int made = 0;
  for (int i = 0; i < 3; ++i) {
    warnings.add(std::make_shared<const int>(i), "p", [&] {
      ++made;
      return std::string("x: p");
    });
  }
  EXPECT_FALSE(warnings.add("y"));
  EXPECT_TRUE(warnings.texts().empty());
  EXPECT_EQ(made, 0);
}

// The subject of a warning stays alive with the warnings: a new thing can
// never take its address and pass for it.
TEST(Warnings, KeepsItsSubjectsAlive) {
  Warnings warnings;
  std::weak_ptr<const int> watched;
  {
    const auto subject = std::make_shared<const int>(7);
    watched = subject;
    warnings.add(subject, "p", [] { return std::string("x: p"); });
  }
  EXPECT_FALSE(watched.expired());
  warnings.clear();
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace velmora::registry
