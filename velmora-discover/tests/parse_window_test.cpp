/*
 * Checks the parse window. parse_window gives the length of a page prefix, and parsing only that
 * prefix must find the same head links as parsing the whole page. The tests also check where the
 * window stops on fixed pages, that the scan stays linear on pathological floods, and that
 * comment_end agrees with a plain two-search reference. A seeded generator makes every random page
 * repeat from run to run.
 */
#include "html/parse_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
  // Each call advances a 64-bit linear congruential state and keeps its high bits, which vary more
  // than the low ones. n must be at least 1, which every caller here ensures by adding 1.
  std::size_t below(std::size_t n) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>(state_ >> 33) % n;
  }

 private:
  std::uint64_t state_;
};

// Repeats piece between 1 and most times, so with the default most of 3000 a 20-byte piece gives
// from 20 to 60,000 bytes.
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
  // Adds up to 11 head pieces of 12 kinds. Case 8 caps templates at 100 repetitions, keeping them
  // small as the window test assumes, and case 10 may close the head early so that later pieces
  // land past it.
  const std::size_t head_pieces = dice.below(12);
  for (std::size_t i = 0; i < head_pieces; ++i) {
    switch (dice.below(12)) {
      case 0:
        p += "<link rel=velmora href=h" + std::to_string(i) + ">";
        break;
      case 1:
        p += "<meta name=x content=\"a > <b>\">\n";
        break;
      case 2:
        p += "<script>" + big(dice, "if (a<b) s='<div>';\n") + "</script>";
        break;
      case 3:
        p += "<style>" + big(dice, "p > a { x: '</p>' }\n") + "</style>";
        break;
      case 4:
        p += "<!-- " + big(dice, "<link rel=velmora href=c> ") + "-->";
        break;
      case 5:
        p += "<title>" + big(dice, "a <b> & c ") + "</title>";
        break;
      case 6:
        p += "<noscript><link rel=velmora href=n></noscript>";
        break;
      case 7:
        p += "<base href=/b" + std::to_string(i) + "/>";
        break;
      case 8:
        p += "<template>" + big(dice, "<p>t<link rel=velmora href=t>", 100) + "</template>";
        break;
      case 9:
        p += "\n  \t";
        break;
      case 10:
        p += "</head>";
        break;
      default:
        // Upper-case names, a mixed-case rel and spaces inside the quoted href are variants that
        // the window must treat exactly as the whole-page parse does.
        p += "<LINK REL='Velmora' HREF=' u" + std::to_string(i) + " '>";
        break;
    }
  }
  const std::size_t body_pieces = dice.below(6);
  for (std::size_t i = 0; i < body_pieces; ++i) {
    switch (dice.below(5)) {
      case 0:
        p += "<p>" + big(dice, "text &amp; more ") + "</p>";
        break;
      case 1:
        p += "<div><link rel=velmora href=b" + std::to_string(i) + "></div>";
        break;
      case 2:
        p += "<link rel=velmora href=late" + std::to_string(i) + ">";
        break;
      case 3:
        p += big(dice, "<span class=s>x</span>");
        break;
      default:
        p += "<body><script>" + big(dice, "var a = '<p>';") + "</script>";
        break;
    }
  }
  return p;
}

// The window is an optimisation: on ordinary pages of any size (templates in
// the head staying small) it finds what the parse of the whole page finds.
TEST(ParseWindow, FindsWhatTheWholePageHolds) {
  // PAGE_SEED and PAGES override the seed and the page count, so a failing page can be replayed; a
  // value that is not a number throws from std::stoull or std::stoi.
  Dice dice(getenv("PAGE_SEED") ? std::stoull(getenv("PAGE_SEED")) : 20261214);
  const int pages = getenv("PAGES") ? std::stoi(getenv("PAGES")) : 150;
  std::size_t cut = 0;
  for (int i = 0; i < pages; ++i) {
    const std::string p = page(dice);
    const std::size_t window = parse_window(p);
    if (window < p.size()) ++cut;
    // The message names the page and its window, so a mismatch can be found again with the same
    // seed.
    ASSERT_EQ(parse_head_links(p.substr(0, window), "velmora"), parse_head_links(p, "velmora"))
        << "page " << i << " of " << p.size() << " bytes, window " << window;
  }
  // More than 10 pages must actually be cut, otherwise agreement would only show that uncut
  // windows match.
  EXPECT_GT(cut, 10u);  // the window did shorten pages
}

TEST(ParseWindow, EndsBeforeATagPastTheBodyOrTemplate) {
  const std::string head = "<head><link rel=velmora href=a></head>";
  const std::string page = head + "<p>" + std::string(100000, 'x') + "<p>" + std::string(100000, 'y');
  // The head is 38 bytes, so the window is expected at 38 + 65,536 = 65,574, inside the run of
  // x's.
  EXPECT_EQ(parse_window(page), head.size() + 64 * 1024);
  const std::string text_only = head + std::string(200000, 'z');
  EXPECT_EQ(parse_window(text_only), head.size() + 64 * 1024);
  const std::string templated = "<template>" + std::string(70000, 't') + "<i>";
  // An unclosed template whose text runs past 64 KiB gives a window of 0.
  EXPECT_EQ(parse_window(templated), 0u);
  // Closed templates leave the head open.
  const std::string closed = "<template>" + std::string(20000, 't') + "</template><link rel=velmora href=a>" +
                             "<template>" + std::string(20000, 't') + "</template><p>";
  EXPECT_EQ(parse_window(closed), closed.size());
  EXPECT_EQ(parse_window("<link rel=velmora href=a>"), 25u);
}

std::string repeated(std::string_view piece, std::size_t size) {
  std::string out;
  while (out.size() < size) out += piece;
  return out;
}

// Pages of about 1 MB made of one construct that the scan searches, many
// times over: the scan passes over each byte a few times at most, and the
// link before or after the flood reads as in a page without it.
TEST(ParseWindow, ScansHostilePagesInLinearWork) {
  constexpr std::size_t kSize = 1 << 20;
  const std::string a = "<link rel=velmora href=a>";
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::string> hrefs;
  };
  const std::vector<Case> cases{
      {"empty comments", repeated("<!---->", kSize) + a, {"a"}},
      {"comments closed by --!>", repeated("<!----!>", kSize) + a, {"a"}},
      {"one comment of dashes", "<!--" + repeated("--!", kSize) + "-->" + a, {"a"}},
      {"unclosed comment openings", a + repeated("<!--", kSize), {"a"}},
      {"comments in a template", a + repeated("<template><!---->", kSize), {"a"}},
      {"meta elements", repeated("<meta name=x content='y'>", kSize) + a, {"a"}},
      {"attributes", a + "<meta" + repeated(" b=''", kSize) + ">", {"a"}},
      {"templates", a + repeated("<template>", kSize), {"a"}},
      {"closed templates", a + repeated("<template></template>", kSize), {"a"}},
      {"titles", repeated("<title></title>", kSize) + a, {"a"}},
      {"scripts with false end tags", a + "<script>" + repeated("</scripts", kSize), {"a"}},
      {"declarations", repeated("<!x>", kSize) + a, {"a"}},
      {"processing instructions", repeated("<?x>", kSize) + a, {"a"}},
  };
  for (const Case& c : cases) {
    std::size_t scanned = 0;
    parse_window(c.page, &scanned);
    // parse_window reports through its second argument how many bytes it scanned; at most three
    // per page byte keeps the work linear on each flood of about 1 MiB.
    EXPECT_LE(scanned, 3 * c.page.size()) << c.name;
    // The single link before or after the flood must still be the only href found.
    EXPECT_EQ(extract_html_links(c.page, "velmora").hrefs, c.hrefs) << c.name;
  }
}

// Where a comment ends: the first "-->" or "--!>", whichever begins first,
// as two searches to the end of the page would find it.
TEST(ParseWindow, CommentEndsAtTheNearerClose) {
  // The reference gives the offset just past the nearer close, or npos when neither occurs; npos
  // is left as is so that std::min prefers any close found. For "x--!>-->" from 0, "-->" ends at 8
  // and "--!>" at 5, so the result is 5.
  auto by_two_searches = [](std::string_view text, std::size_t from) {
    const std::size_t a = text.find("-->", from);
    const std::size_t b = text.find("--!>", from);
    return std::min(a == std::string_view::npos ? a : a + 3, b == std::string_view::npos ? b : b + 4);
  };
  const std::vector<std::pair<std::string, std::size_t>> cases{
      {"", std::string_view::npos},     {"-->", 3},      {"--!>", 4},   {"--->", 4},  {"--!-->", 6},
      {"-- >", std::string_view::npos}, {"x--!>-->", 5}, {"-!>-->", 6}, {"---!>", 5}, {"--!", std::string_view::npos},
  };
  for (const auto& [text, end] : cases) {
    PageSearch page{text};
    EXPECT_EQ(comment_end(page, 0), end) << text;
  }
  Dice dice(7);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Builds random texts of 0 to 23 characters from '-', '!', '>' and 'x', the characters that
    // form or break the two closes, with a start anywhere from 0 to the text's length.
    for (std::size_t n = dice.below(24); n > 0; --n) text += "-!>x"[dice.below(4)];
    const std::size_t from = dice.below(text.size() + 1);
    PageSearch page{text};
    ASSERT_EQ(comment_end(page, from), by_two_searches(text, from)) << text << " from " << from;
  }
}

}  // namespace
}  // namespace velmora::discover::html_detail
