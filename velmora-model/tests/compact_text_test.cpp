// Compact texts (member names and string values): inline up to 15 bytes, on
// the heap beyond, where copies share one block; byte order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "velmora/model/member_name.hpp"

namespace velmora::model {

namespace detail {

// The count of texts that hold a long text's block.
struct CompactTextAccess {
  // Reads the atomic count of holders of the text's heap block; the tests call it only on texts
  // longer than 15 bytes, which are kept on the heap.
  static std::uint32_t owners(const CompactText& t) { return t.owners().load(); }
  // Overwrites the count directly, so a test can push it to the edge of its range; the caller must
  // put back a real count before the text is destroyed, as the full-count test does.
  static void set_owners(const CompactText& t, std::uint32_t n) { t.owners().store(n); }
};

}  // namespace detail

namespace {

using detail::CompactTextAccess;

// Each text round-trips through construction, copy, move and assignment: 15 and 16 bytes sit on
// either side of the inline limit, the embedded NUL shows the length is kept rather than found by
// a terminator, and the last case is 42 bytes of UTF-8.
TEST(CompactText, HoldsShortAndLongTextsAndOrdersByBytes) {
  // The name takes 16 bytes whether its text is inline or on the heap.
  static_assert(sizeof(MemberName) == 16);
  const std::vector<std::string> texts = {"",
                                          "a",
                                          std::string(15, 'x'),
                                          std::string(16, 'y'),
                                          std::string("nul\0inside", 10),
                                          "\xC3\xA9" + std::string(40, 'z')};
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
    // Assigning a 30-byte temporary replaces whatever `assigned` held, whether that was inline
    // bytes or a hold on a shared block.
    assigned = MemberName(std::string(30, 'q'));
    EXPECT_EQ(assigned.size(), 30u);
  }
  std::vector<MemberName> names = {"b", "\xC3\xA9", "a", "Zeta", "", "ab", std::string(20, 'a')};
  // Ordering compares bytes as unsigned: "" comes first, "Zeta" (0x5A) comes before "a" (0x61),
  // twenty 'a's come before "ab" because 'a' < 'b' at the second byte, and the 0xC3 lead byte
  // comes after all ASCII.
  std::sort(names.begin(), names.end());
  std::vector<std::string> sorted;
  for (const MemberName& n : names) sorted.push_back(n.str());
  EXPECT_EQ(sorted, (std::vector<std::string>{"", "Zeta", "a", std::string(20, 'a'), "ab", "b", "\xC3\xA9"}));
  // Formatted through fmt, a name gives its bare text with no added quotes.
  EXPECT_EQ(fmt::format("`{}`", MemberName("host")), "`host`");
}

TEST(CompactText, CopiesOfALongTextShareItsBlock) {
  const std::string text(40, 'x');
  // Held in an optional so the original can be destroyed partway through while its copies live on.
  std::optional<CompactText> original(std::in_place, text);
  const char* const block = original->data();
  CompactText copy(*original);
  EXPECT_EQ(copy.data(), block);
  EXPECT_EQ(CompactTextAccess::owners(copy), 2u);

  CompactText assigned(std::string(20, 'a'));
  // `assigned` drops its own 20-byte block and joins the shared one, which raises the count to 3.
  assigned = copy;
  EXPECT_EQ(assigned.data(), block);
  // Self-assignment must neither drop the hold nor free the block: the count is still 3 two lines
  // below.
  assigned = assigned;  // NOLINT: self-assignment keeps the text
  EXPECT_EQ(assigned, text);
  EXPECT_EQ(CompactTextAccess::owners(copy), 3u);

  // A move hands over the hold without touching the count, so it stays at 3.
  CompactText moved(std::move(assigned));
  EXPECT_EQ(moved.data(), block);
  EXPECT_TRUE(assigned.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
  EXPECT_EQ(CompactTextAccess::owners(copy), 3u);

  // The block outlives the text it was made for.
  original.reset();
  EXPECT_EQ(copy, text);
  // After the reset the count is 2 (copy and moved); giving `moved` an inline text releases its
  // hold, which leaves 1, and `copy` still points at the same bytes.
  moved = CompactText("short");
  EXPECT_EQ(CompactTextAccess::owners(copy), 1u);
  EXPECT_EQ(copy.data(), block);

  // Short texts are held inline: a copy has its own bytes.
  const CompactText inline_text("abc");
  const CompactText inline_copy(inline_text);
  EXPECT_NE(inline_copy.data(), inline_text.data());
  EXPECT_EQ(inline_copy, "abc");
}

TEST(CompactText, ACopyTakesABlockOfItsOwnWhenTheCountIsFull) {
  const CompactText text(std::string(20, 'c'));
  // At the largest 32-bit value, one more hold would overflow the count.
  CompactTextAccess::set_owners(text, std::numeric_limits<std::uint32_t>::max());
  // Copy construction and assignment both fall back to a new block of their own with a count of 1,
  // and the full block's count is left alone.
  const CompactText copy(text);
  CompactText assigned;
  assigned = text;
  for (const CompactText* t : std::initializer_list<const CompactText*>{&copy, &assigned}) {
    EXPECT_NE(t->data(), text.data());
    EXPECT_EQ(*t, text);
    EXPECT_EQ(CompactTextAccess::owners(*t), 1u);
  }
  EXPECT_EQ(CompactTextAccess::owners(text), std::numeric_limits<std::uint32_t>::max());
  // Puts back a count of one holder so that `text` gives up a real count when it is destroyed.
  CompactTextAccess::set_owners(text, 1);
}

TEST(CompactText, CopiesAreMadeAndDroppedOnSeveralThreadsAtOnce) {
  const std::string text(64, 's');
  const CompactText shared(text);
  std::vector<std::thread> threads;
  // Eight threads each take and drop 20,000 holds on `shared` while the others do the same, so the
  // count must change atomically.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      std::vector<CompactText> copies;
      for (int round = 0; round < 200; ++round) {
        for (int j = 0; j < 100; ++j) copies.push_back(shared);
        CompactText other(std::string(30, 'o'));
        for (CompactText& c : copies) c = other;
        // Each assignment first drops the hold on `other`'s block and then takes a hold on
        // `shared`'s block.
        for (CompactText& c : copies) c = shared;
        copies.clear();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Once every thread has joined, each hold it took has been given back, which leaves only
  // `shared` itself.
  EXPECT_EQ(CompactTextAccess::owners(shared), 1u);
  EXPECT_EQ(shared, text);
}

}  // namespace
}  // namespace velmora::model
