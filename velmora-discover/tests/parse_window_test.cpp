#include "html/parse_window.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmora::discover::html_detail {
namespace {

// A small deterministic generator, so that failures repeat.
class Dice {
public:
  explicit Dice(std::uint64_t seed) : state_(seed) {}
  std::size_t below(std::size_t n) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>(state_ >> 33) % n;
  }

private:
  std::uint64_t state_;
};

std::string big(Dice& dice, std::string_view piece, std::size_t most = 3000) {
  std::string out;
  const std::size_t n = 1 + dice.below(most);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A page of head material, some of it bulky and some of it looking like
// markup inside text, then body material.
std::string page(Dice& dice) {
  std::string p = dice.below(2) ? "<!doctype html>" : "";
  if (dice.below(2)) p += "<html lang=en><head>";
  const std::size_t head_pieces = dice.below(12);
  for (std::size_t i = 0; i < head_pieces; ++i) {
    switch (dice.below(12)) {
      case 0: p += "<link rel=velmora href=h" + std::to_string(i) + ">"; break;
      case 1: p += "<meta name=x content=\"a > <b>\">\n"; break;
      case 2: p += "<script>" + big(dice, "if (a<b) s='<div>';\n") + "</script>"; break;
      case 3: p += "<style>" + big(dice, "p > a { x: '</p>' }\n") + "</style>"; break;
      case 4: p += "<!-- " + big(dice, "<link rel=velmora href=c> ") + "-->"; break;
      case 5: p += "<title>" + big(dice, "a <b> & c ") + "</title>"; break;
      case 6: p += "<noscript><link rel=velmora href=n></noscript>"; break;
      case 7: p += "<base href=/b" + std::to_string(i) + "/>"; break;
      case 8: p += "<template>" + big(dice, "<p>t<link rel=velmora href=t>", 100) + "</template>"; break;
      case 9: p += "\n  \t"; break;
      case 10: p += "</head>"; break;
      default: p += "<LINK REL='Velmora' HREF=' u" + std::to_string(i) + " '>"; break;
    }
  }
  const std::size_t body_pieces = dice.below(6);
  for (std::size_t i = 0; i < body_pieces; ++i) {
    switch (dice.below(5)) {
      case 0: p += "<p>" + big(dice, "text &amp; more ") + "</p>"; break;
      case 1: p += "<div><link rel=velmora href=b" + std::to_string(i) + "></div>"; break;
      case 2: p += "<link rel=velmora href=late" + std::to_string(i) + ">"; break;
      case 3: p += big(dice, "<span class=s>x</span>"); break;
      default: p += "<body><script>" + big(dice, "var a = '<p>';") + "</script>"; break;
    }
  }
  return p;
}

// The window is an optimisation: on ordinary pages of any size (templates in
// the head staying small) it finds what the parse of the whole page finds.
TEST(ParseWindow, FindsWhatTheWholePageHolds) {
  Dice dice(getenv("PAGE_SEED") ? std::stoull(getenv("PAGE_SEED")) : 20261214);
  const int pages = getenv("PAGES") ? std::stoi(getenv("PAGES")) : 150;
  std::size_t cut = 0;
  for (int i = 0; i < pages; ++i) {
    const std::string p = page(dice);
    const std::size_t window = parse_window(p);
    if (window < p.size()) ++cut;
    ASSERT_EQ(parse_head_links(p.substr(0, window), "velmora"), parse_head_links(p, "velmora"))
        << "page " << i << " of " << p.size() << " bytes, window " << window;
  }
  EXPECT_GT(cut, 10u);  // the window did shorten pages
}

TEST(ParseWindow, EndsBeforeATagPastTheBodyOrTemplate) {
  const std::string head = "<head><link rel=velmora href=a></head>";
  const std::string page = head + "<p>" + std::string(100000, 'x') + "<p>" + std::string(100000, 'y');
  EXPECT_EQ(parse_window(page), head.size() + 64 * 1024);
  const std::string text_only = head + std::string(200000, 'z');
  EXPECT_EQ(parse_window(text_only), head.size() + 64 * 1024);
  const std::string templated = "<template>" + std::string(70000, 't') + "<i>";
  EXPECT_EQ(parse_window(templated), 0u);
  // Closed templates leave the head open.
  const std::string closed = "<template>" + std::string(20000, 't') + "</template><link rel=velmora href=a>" +
                             "<template>" + std::string(20000, 't') + "</template><p>";
  EXPECT_EQ(parse_window(closed), closed.size());
  EXPECT_EQ(parse_window("<link rel=velmora href=a>"), 25u);
}

}  // namespace
}  // namespace velmora::discover::html_detail
