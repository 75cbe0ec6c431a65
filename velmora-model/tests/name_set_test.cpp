// The names of one object, as the reader that refuses a repeated name keeps
// them: a large object's names stay spread over the hash set, whatever
// names the document chose.

#include "velmora/model/detail/name_set.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "../../platform/tests/support/colliding_names.hpp"

namespace velmora::model::detail {
namespace {

TEST(NameSet, NamesOfOneUnseededHashStaySpread) {
  const auto names = ::velmora::testing::colliding_names(4096);
  const std::size_t hash = std::hash<std::string>()(names.front());
  for (const std::string& name : names) {
    ASSERT_EQ(std::hash<std::string>()(name), hash) << "the names no longer collide under the unseeded hash";
  }
  NameSet set;
  for (const std::string& name : names) {
    set.add(name);
    ASSERT_TRUE(set.keep_last());
  }
  // Random places give at most a few names per bucket; the unseeded hash
  // puts all 4096 in one.
  EXPECT_LE(set.longest_chain(), 16u);
  set.add(names[1234]);
  EXPECT_FALSE(set.keep_last());
  EXPECT_EQ(set.last(), names[1234]);
}

}  // namespace
}  // namespace velmora::model::detail
