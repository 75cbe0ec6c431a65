// Compact texts (member names and string values): inline up to 15 bytes, on
// the heap beyond; byte order.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "velmora/model/member_name.hpp"

namespace velmora::model {
namespace {

TEST(CompactText, HoldsShortAndLongTextsAndOrdersByBytes) {
  static_assert(sizeof(MemberName) == 16);
  const std::vector<std::string> texts = {"", "a", std::string(15, 'x'), std::string(16, 'y'),
                                          std::string("nul\0inside", 10), "\xC3\xA9" + std::string(40, 'z')};
  for (const std::string& t : texts) {
    MemberName n(t);
    EXPECT_EQ(n.view(), t);
    MemberName copy(n);
    EXPECT_EQ(copy, n);
    MemberName moved(std::move(copy));
    EXPECT_EQ(moved.view(), t);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from name is empty
    MemberName assigned("other");
    assigned = n;
    EXPECT_EQ(assigned, t);
    assigned = MemberName(std::string(30, 'q'));
    EXPECT_EQ(assigned.size(), 30u);
  }
  std::vector<MemberName> names = {"b", "\xC3\xA9", "a", "Zeta", "", "ab", std::string(20, 'a')};
  std::sort(names.begin(), names.end());
  std::vector<std::string> sorted;
  for (const MemberName& n : names) sorted.push_back(n.str());
  EXPECT_EQ(sorted, (std::vector<std::string>{"", "Zeta", "a", std::string(20, 'a'), "ab", "b", "\xC3\xA9"}));
  EXPECT_EQ(fmt::format("`{}`", MemberName("host")), "`host`");
}

}  // namespace
}  // namespace velmora::model
