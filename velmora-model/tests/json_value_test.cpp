// JSON values and the compact array that holds their elements and members:
// copies are deep (long texts shared), moves leave null, assignment from a
// value's own part.

#include "velmora/model/json_value.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace velmora::model {
namespace {

// Forty characters: the tests use it wherever a text must be long enough to be shared between
// copies rather than duplicated.
const std::string kLong(40, 'L');

std::vector<std::string> texts(const CompactVector<std::string>& v) { return {v.begin(), v.end()}; }

TEST(CompactVector, GrowsInsertsAndErasesKeepingOrder) {
  CompactVector<std::string> v;
  // A hundred appends from empty force several growths; the last element shows contents survive
  // each relocation.
  for (int i = 0; i < 100; ++i) v.push_back(std::to_string(i) + kLong);
  ASSERT_EQ(v.size(), 100u);
  EXPECT_EQ(v[99], "99" + kLong);

  CompactVector<std::string> w{"b", "d"};
  w.insert(w.begin(), "a");
  w.insert(w.begin() + 2, "c");
  w.insert(w.end(), "e");
  EXPECT_EQ(texts(w), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // erase returns the position after the removed element: taking "b" from {a, b, c, d, e} leaves
  // "c" there.
  EXPECT_EQ(*w.erase(w.begin() + 1), "c");
  w.erase(w.end() - 1);
  EXPECT_EQ(texts(w), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_THROW((void)w.at(3), std::out_of_range);

  // An element of the vector itself, appended while the vector must grow.
  CompactVector<std::string> self{kLong};
  // Capacity of exactly one means the append at the next line must grow while self[0] still refers
  // into the old block, so the value has to be taken before that block is released.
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

// An element that counts the live ones and whose copy fails on request.
struct Fragile {
  // Objects constructed and not yet destroyed, so a leaked or doubly destroyed copy shows as a
  // wrong count.
  static inline int live = 0;
  static inline int copies_left = 0;
  explicit Fragile(int) { ++live; }
  Fragile(const Fragile&) {
    // Compared before decrementing: copies_left = 3 lets three copies through and throws on the
    // fourth; after a throw the counter is negative, so later copies succeed until it is set
    // again.
    if (copies_left-- == 0) throw std::runtime_error("copy failed");
    ++live;
  }
  Fragile(Fragile&&) noexcept { ++live; }
  Fragile& operator=(const Fragile&) = default;
  ~Fragile() { --live; }
  friend bool operator==(const Fragile&, const Fragile&) { return true; }
};

TEST(CompactVector, ACopyThatFailsPartWayLeavesNothingBehind) {
  {
    CompactVector<Fragile> original;
    for (int i = 0; i < 5; ++i) original.emplace_back(i);
    ASSERT_EQ(Fragile::live, 5);
    Fragile::copies_left = 3;
    // Three elements copy and the fourth throws; the three finished copies must be destroyed.
    EXPECT_THROW(CompactVector<Fragile> copy(original), std::runtime_error);
    EXPECT_EQ(Fragile::live, 5);
    CompactVector<Fragile> target;
    target.emplace_back(9);
    Fragile::copies_left = 2;
    // Two copies succeed and the third throws; target keeps its one element, so 5 + 1 = 6 objects
    // live.
    EXPECT_THROW(target = original, std::runtime_error);
    EXPECT_EQ(target.size(), 1u);  // assignment keeps the old elements
    EXPECT_EQ(Fragile::live, 6);
    const Fragile one(1);
    Fragile::copies_left = 4;
    // Of ten copies of one, four succeed and the fifth throws; live is 5 + 1 + one = 7.
    EXPECT_THROW(CompactVector<Fragile>(10, one), std::runtime_error);
    EXPECT_EQ(Fragile::live, 7);
  }
  EXPECT_EQ(Fragile::live, 0);
}

TEST(JsonValue, CopiesAreDeepAndMovesLeaveNull) {
  static_assert(sizeof(void*) != 8 || sizeof(JsonValue) == 16);
  JsonObject inner;
  inner.insert_or_assign("text", JsonValue(kLong));
  // One element of each kind; the last string is built with length 6 so its embedded NUL is kept.
  JsonValue original(JsonArray{JsonValue(std::move(inner)), JsonValue(1), JsonValue(-2), JsonValue(0.5),
                               JsonValue(true), JsonValue(), JsonValue(std::string("nul\0in", 6))});
  JsonValue copy(original);
  EXPECT_EQ(copy, original);
  // Texts never change: a copy shares the long ones.
  EXPECT_NE(copy.as_array().data(), original.as_array().data());
  EXPECT_EQ(copy.as_array()[0].as_object().find("text")->as_string().data(),
            original.as_array()[0].as_object().find("text")->as_string().data());
  copy.as_array()[0].as_object().insert_or_assign("text", JsonValue("short"));
  EXPECT_EQ(original.as_array()[0].as_object().find("text")->as_string(), kLong);
  EXPECT_NE(copy, original);
  // The explicit length 6 makes the check fail if the stored text was cut.
  EXPECT_EQ(original.as_array()[6].as_string(), std::string_view("nul\0in", 6));

  JsonValue moved(std::move(copy));
  EXPECT_TRUE(copy.is_null());  // NOLINT(bugprone-use-after-move): a moved-from value is null
  EXPECT_EQ(moved.as_array().size(), 7u);
  // A positive int gives the Unsigned kind, a negative one Signed.
  EXPECT_EQ(moved.as_array()[1].kind(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(moved.as_array()[2].as_signed(), -2);

  EXPECT_THROW((void)moved.as_object(), std::bad_variant_access);
  // JsonValue(1) is Unsigned, so as_signed throws although 1 fits: integer kinds are not converted
  // between.
  EXPECT_THROW((void)JsonValue(1).as_signed(), std::bad_variant_access);
  EXPECT_FALSE(JsonValue(1).if_string().has_value());
  EXPECT_EQ(JsonValue(kLong).if_string(), kLong);
}

TEST(JsonValue, KeepsItsKindThroughChangesToItsArrayOrObject) {
  // Texts of every inline length and on the heap are texts; every other kind is itself.
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string text(n, 'x');
    EXPECT_EQ(JsonValue(text).kind(), JsonValue::Kind::String) << n;
    EXPECT_EQ(JsonValue(text).as_string(), text);
  }
  // The largest unsigned stays Unsigned, -0.0 stays Double rather than an integer zero, and empty
  // containers keep their kinds.
  const std::pair<JsonValue, JsonValue::Kind> kinds[] = {
      {JsonValue(), JsonValue::Kind::Null},
      {JsonValue(false), JsonValue::Kind::Bool},
      {JsonValue(~0ull), JsonValue::Kind::Unsigned},
      {JsonValue(-1), JsonValue::Kind::Signed},
      {JsonValue(-0.0), JsonValue::Kind::Double},
      {JsonValue(JsonArray{}), JsonValue::Kind::Array},
      {JsonValue(JsonObject{}), JsonValue::Kind::Object},
  };
  for (const auto& [value, kind] : kinds) EXPECT_EQ(value.kind(), kind);

  JsonValue array(JsonArray{});
  // Changes through the reference from as_array must leave the value an array, however often its
  // storage moves.
  for (int i = 0; i < 1000; ++i) array.as_array().push_back(JsonValue(i));  // grows many times
  array.as_array().insert(array.as_array().begin(), JsonValue(kLong));
  // The front insert makes 1001 elements; erasing index 1, the former 0, brings it back to 1000.
  array.as_array().erase(array.as_array().begin() + 1);
  EXPECT_TRUE(array.is_array());
  EXPECT_EQ(array.as_array().size(), 1000u);
  JsonArray other{JsonValue(1)};
  array.as_array().swap(other);
  EXPECT_TRUE(array.is_array());
  array.as_array() = std::move(other);
  EXPECT_TRUE(array.is_array());
  EXPECT_EQ(array.as_array().size(), 1000u);
  array.as_array() = JsonArray{};
  array.as_array().clear();
  EXPECT_TRUE(array.is_array());

  JsonValue object(JsonObject{});
  for (int i = 0; i < 100; ++i) object.as_object().insert_or_assign(std::to_string(i), JsonValue(i));
  object.as_object().erase("5");
  EXPECT_TRUE(object.is_object());
  object.as_object() = JsonObject();
  EXPECT_TRUE(object.is_object());
  EXPECT_TRUE(object.as_object().empty());
}

TEST(CompactVector, HoldsLargeCapacitiesInMultiplesOf256) {
  CompactVector<char> big;
  big.reserve((std::size_t{1} << 23) - 1);
  EXPECT_EQ(big.capacity(), (std::size_t{1} << 23) - 1);
  big.reserve((std::size_t{1} << 23) + 1);
  // Above 1 << 23 the request rounds up to a multiple of 256: 8388609 becomes 8388608 + 256 =
  // 8388864.
  EXPECT_EQ(big.capacity(), (std::size_t{1} << 23) + 256);
  big.push_back('a');
  EXPECT_EQ(big.back(), 'a');
  // 2147483392 is 2^31 minus 256, itself a multiple of 256.
  EXPECT_EQ(CompactVector<char>::max_size(), 2147483392u);
  EXPECT_THROW(big.reserve(CompactVector<char>::max_size() + 1), std::length_error);
}

TEST(JsonValue, TakesAPartOfItselfOver) {
  JsonValue tree(JsonArray{JsonValue(JsonArray{JsonValue(kLong)}), JsonValue(2)});
  // The element lives inside the array this assignment replaces, so its value must be taken before
  // that array is destroyed.
  tree = tree.as_array()[0];  // a copy of its own element
  EXPECT_EQ(tree, JsonValue(JsonArray{JsonValue(kLong)}));
  tree = std::move(tree.as_array()[0]);  // its own element moved in
  EXPECT_EQ(tree, JsonValue(kLong));
  tree = tree;  // NOLINT: self-assignment keeps the value
  EXPECT_EQ(tree, JsonValue(kLong));

  JsonObject object;
  object.insert_or_assign("a", JsonValue(JsonArray{JsonValue(kLong)}));
  JsonValue holder(std::move(object));
  // find points to the member's value, which is moved into the very object that holds it.
  holder = std::move(*holder.as_object().find("a"));
  EXPECT_EQ(holder, JsonValue(JsonArray{JsonValue(kLong)}));
}

}  // namespace
}  // namespace velmora::model
