// JSON values and the compact array that holds their elements and members:
// copies are deep (long texts shared), moves leave null, assignment from a
// value's own part.

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "velmora/model/json_value.hpp"

namespace velmora::model {
namespace {

const std::string kLong(40, 'L');

std::vector<std::string> texts(const CompactVector<std::string>& v) { return {v.begin(), v.end()}; }

TEST(CompactVector, GrowsInsertsAndErasesKeepingOrder) {
  CompactVector<std::string> v;
  for (int i = 0; i < 100; ++i) v.push_back(std::to_string(i) + kLong);
  ASSERT_EQ(v.size(), 100u);
  EXPECT_EQ(v[99], "99" + kLong);

  CompactVector<std::string> w{"b", "d"};
  w.insert(w.begin(), "a");
  w.insert(w.begin() + 2, "c");
  w.insert(w.end(), "e");
  EXPECT_EQ(texts(w), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(*w.erase(w.begin() + 1), "c");
  w.erase(w.end() - 1);
  EXPECT_EQ(texts(w), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_THROW((void)w.at(3), std::out_of_range);

  // An element of the vector itself, appended while the vector must grow.
  CompactVector<std::string> self{kLong};
  ASSERT_EQ(self.capacity(), 1u);
  self.push_back(self[0]);
  self.emplace_back(self.back());
  EXPECT_EQ(texts(self), (std::vector<std::string>{kLong, kLong, kLong}));

  w.clear();
  EXPECT_TRUE(w.empty());
}

TEST(CompactVector, CopiesMovesAndSizesExactly) {
  const CompactVector<std::string> a(3, kLong);
  CompactVector<std::string> b(a);
  EXPECT_EQ(a, b);
  b[0] = "changed";
  EXPECT_NE(a, b);
  CompactVector<std::string> c(std::move(b));
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): a moved-from vector is empty
  EXPECT_EQ(c[0], "changed");
  c = a;
  EXPECT_EQ(c, a);
  c = c;  // NOLINT: self-assignment keeps the elements
  EXPECT_EQ(c, a);

  // A range of known length is held in exactly that many places.
  std::vector<std::string> source(7, "x");
  CompactVector<std::string> moved(std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
  EXPECT_EQ(moved.size(), 7u);
  EXPECT_EQ(moved.capacity(), 7u);
  static_assert(sizeof(CompactVector<std::string>) == 16);
}

TEST(JsonValue, CopiesAreDeepAndMovesLeaveNull) {
  static_assert(sizeof(void*) != 8 || sizeof(JsonValue) == 24);
  JsonObject inner;
  inner.insert_or_assign("text", JsonValue(kLong));
  JsonValue original(JsonArray{JsonValue(std::move(inner)), JsonValue(1), JsonValue(-2), JsonValue(0.5), JsonValue(true),
                               JsonValue(), JsonValue(std::string("nul\0in", 6))});
  JsonValue copy(original);
  EXPECT_EQ(copy, original);
  // Texts never change: a copy shares the long ones.
  EXPECT_NE(copy.as_array().data(), original.as_array().data());
  EXPECT_EQ(copy.as_array()[0].as_object().find("text")->as_string().data(),
            original.as_array()[0].as_object().find("text")->as_string().data());
  copy.as_array()[0].as_object().insert_or_assign("text", JsonValue("short"));
  EXPECT_EQ(original.as_array()[0].as_object().find("text")->as_string(), kLong);
  EXPECT_NE(copy, original);
  EXPECT_EQ(original.as_array()[6].as_string(), std::string_view("nul\0in", 6));

  JsonValue moved(std::move(copy));
  EXPECT_TRUE(copy.is_null());  // NOLINT(bugprone-use-after-move): a moved-from value is null
  EXPECT_EQ(moved.as_array().size(), 7u);
  EXPECT_EQ(moved.as_array()[1].kind(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(moved.as_array()[2].as_signed(), -2);

  EXPECT_THROW((void)moved.as_object(), std::bad_variant_access);
  EXPECT_THROW((void)JsonValue(1).as_signed(), std::bad_variant_access);
  EXPECT_FALSE(JsonValue(1).if_string().has_value());
  EXPECT_EQ(JsonValue(kLong).if_string(), kLong);
}

TEST(JsonValue, TakesAPartOfItselfOver) {
  JsonValue tree(JsonArray{JsonValue(JsonArray{JsonValue(kLong)}), JsonValue(2)});
  tree = tree.as_array()[0];  // a copy of its own element
  EXPECT_EQ(tree, JsonValue(JsonArray{JsonValue(kLong)}));
  tree = std::move(tree.as_array()[0]);  // its own element moved in
  EXPECT_EQ(tree, JsonValue(kLong));
  tree = tree;  // NOLINT: self-assignment keeps the value
  EXPECT_EQ(tree, JsonValue(kLong));

  JsonObject object;
  object.insert_or_assign("a", JsonValue(JsonArray{JsonValue(kLong)}));
  JsonValue holder(std::move(object));
  holder = std::move(*holder.as_object().find("a"));
  EXPECT_EQ(holder, JsonValue(JsonArray{JsonValue(kLong)}));
}

}  // namespace
}  // namespace velmora::model
