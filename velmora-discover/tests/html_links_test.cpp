#include "velmora/discover/html_links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::discover {
namespace {

using Hrefs = std::vector<std::string>;

struct PageCase {
  const char* name;
  std::string page;
  Hrefs hrefs;
};

class HtmlPlacement : public testing::TestWithParam<PageCase> {};
using HtmlRel = HtmlPlacement;

TEST_P(HtmlPlacement, FindsTheHeadLinks) {
  EXPECT_EQ(extract_html_links(GetParam().page, "velmora").hrefs, GetParam().hrefs);
}

TEST_P(HtmlRel, MatchesWholeTokensAndTrimsHrefs) {
  EXPECT_EQ(extract_html_links(GetParam().page, "velmora").hrefs, GetParam().hrefs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlPlacement,
    testing::Values(
        PageCase{"in_head",
                 R"(<!doctype html><html><head><link rel="velmora" href="/c.json"></head><body></body></html>)",
                 {"/c.json"}},
        PageCase{"without_head_tag", R"(<link rel=velmora href=a.json><title>t</title><p>text)", {"a.json"}},
        PageCase{"before_body_content", "\n  <meta charset=utf-8>\n<link rel=velmora href=a>\n<h1>x</h1>", {"a"}},
        PageCase{"after_head_end_tag", R"(<head></head><link rel=velmora href=late.json><body>)", {"late.json"}},
        PageCase{"in_body", R"(<head></head><body><link rel=velmora href=b.json></body>)", {}},
        PageCase{"after_body_content", R"(<link rel=velmora href=a><p>x</p><link rel=velmora href=b>)", {"a"}},
        PageCase{"text_begins_the_body", R"(hello<link rel=velmora href=a>)", {}},
        PageCase{"in_template",
                 R"(<head><template><link rel=velmora href=t></template><link rel=velmora href=h></head>)",
                 {"h"}},
        PageCase{"in_noscript", R"(<head><noscript><link rel=velmora href=n></noscript></head>)", {}},
        PageCase{"in_comment", R"(<head><!-- <link rel=velmora href=c> --><link rel=velmora href=d></head>)", {"d"}},
        PageCase{"in_script_text", R"(<head><script>"<link rel=velmora href=s>"</script></head>)", {}},
        PageCase{"after_long_script",
                 "<head><script>" + std::string(200000, 'x') + "</script><link rel=velmora href=after></head><p>" +
                     std::string(200000, 'y'),
                 {"after"}},
        PageCase{"entities", R"(<link rel="velmora" href="/a?x=1&amp;y=&#50;&lt;">)", {"/a?x=1&y=2<"}},
        PageCase{"upper_case_names", R"(<HTML><HEAD><LINK REL="VELMORA" HREF="/up.json"></HEAD></HTML>)", {"/up.json"}},
        PageCase{"document_order_and_repeats",
                 R"(<link rel=velmora href=1><link rel=velmora href=2><link rel=velmora href=1>)",
                 {"1", "2", "1"}},
        PageCase{"in_svg", R"(<svg><link rel=velmora href=s></svg>)", {}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlRel,
    testing::Values(
        PageCase{"token_among_others", R"(<link rel="alternate VELMORA icon" href="  cat.json ">)", {"cat.json"}},
        PageCase{"ascii_white_space", "<link rel=\"\tvelmora\n\" href=x>", {"x"}},
        PageCase{"suffix", R"(<link rel="velmora-catalog" href=x>)", {}},
        PageCase{"prefix", R"(<link rel="myvelmora" href=x>)", {}}, PageCase{"no_rel", R"(<link href=x>)", {}},
        PageCase{"no_href", R"(<link rel=velmora>)", {}},
        PageCase{"blank_href", "<link rel=velmora href=\" \t\xE2\x80\x83 \">", {}},
        PageCase{"unicode_white_space_trimmed", "<link rel=velmora href=\"\xC2\xA0x\xE2\x80\x83\">", {"x"}},
        PageCase{"first_href_attribute", R"(<link rel=velmora href=a href=b>)", {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HtmlBase, FirstBaseWithHrefWinsAsWritten) {
  const HtmlLinks links = extract_html_links(
      R"(<head><base target=_top><base href=" /sub/ "><base href="/other/"><link rel=velmora href=c.json></head>)",
      "velmora");
  EXPECT_EQ(links, (HtmlLinks{{"c.json"}, " /sub/ "}));
}

TEST(HtmlBase, BaseOutsideTheHeadIsIgnored) {
  EXPECT_EQ(extract_html_links(R"(<p>x</p><base href=/b/>)", "velmora"), HtmlLinks{});
}

TEST(HtmlText, InvalidUtf8IsReadWithReplacements) {
  const HtmlLinks links = extract_html_links(
      "<title>caf\xE9</title><link rel=velmora href=\"/\xFF"
      "c.json\">",
      "velmora");
  EXPECT_EQ(links.hrefs, (Hrefs{"/\xEF\xBF\xBD"
                                "c.json"}));
}

// References past the last code point stand for U+FFFD, however many digits
// they have; leading zeros do not make a reference large.
TEST(HtmlText, NumericReferencesPastTheLastCodePointReadAsReplacement) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases{
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#x110000;", replacement},
      {"&#1114112;", replacement},
      {"&#x100000041;", replacement},
      {"&#4294967361;", replacement},
      {"&#XAAAAAAAAAA;", replacement},
      {"&#xAAAAAAAAAAhre", replacement + "hre"},
      {"&#99999999999999999999999999999", replacement},
      {"&#0000000000000000000065;", "A"},
      {"&#x0000000000000000000041;", "A"},
      {"&#x;&#;&#x41;", "&#x;&#;A"},
  };
  for (const auto& [reference, decoded] : cases) {
    EXPECT_EQ(extract_html_links("<link rel=velmora href=\"a" + reference + "b\">", "velmora").hrefs,
              Hrefs{"a" + decoded + "b"})
        << reference;
  }
  EXPECT_EQ(extract_html_links("<base href=\"&#x100000041;\"><link rel=velmora href=&#x100000041;>", "velmora"),
            (HtmlLinks{{replacement}, replacement}));
}

TEST(HtmlText, NotHtmlYieldsNothing) {
  EXPECT_EQ(extract_html_links(R"({"specVersion": "1.0"})", "velmora"), HtmlLinks{});
  EXPECT_EQ(extract_html_links("", "velmora"), HtmlLinks{});
  EXPECT_EQ(extract_html_links(std::string("\0<link rel=velmora href=a>", 26), "velmora").hrefs, Hrefs{});
}

// Pages on which a tree builder does more than linear work: each must be
// read quickly, and links before the costly part are still found.
TEST(HtmlCost, CostlyPagesAreReadQuickly) {
  const std::string link = "<link rel=velmora href=a>";
  std::vector<std::string> pages;
  auto fill = [](std::string page, const std::string& piece, std::size_t size) {
    while (page.size() < size) page += piece;
    return page;
  };
  constexpr std::size_t kSize = 4 * 1024 * 1024;
  pages.push_back(fill(link + "<div>", "<div>", kSize) + "<b>" + std::string(kSize, 'x'));
  pages.push_back(fill(link + "<template>", "<div>", kSize / 2) + "<b>" + std::string(kSize / 2, 'x'));
  {
    std::string p = link + "<template>";
    for (int i = 0; p.size() < kSize / 2; ++i) p += "<b a" + std::to_string(i) + ">";
    pages.push_back(fill(p, "<p>x</p>", kSize));
  }
  {
    // Reopened formatting elements inside a small template: the parser's
    // memory grows with their number times the reopenings.
    std::string p = link + "<template>";
    for (int i = 0; i < 3000; ++i) p += "<div>";
    for (int i = 0; i < 3000; ++i) p += "<b a" + std::to_string(i) + ">";
    for (int i = 0; i < 3000; ++i) p += "x</div>";
    pages.push_back(p);
  }
  {
    std::string p = link;
    for (int i = 0; p.size() < kSize; ++i) p += "<html a" + std::to_string(i) + ">";
    pages.push_back(p);
  }
  {
    std::string p = link + "<meta";
    for (int i = 0; p.size() < kSize; ++i) p += " a" + std::to_string(i);
    pages.push_back(p + ">");
  }
  pages.push_back(link + "<script>" + std::string(kSize, 'x') + "</script>" + fill("", "<div>", kSize));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(extract_html_links(pages[i], "velmora").hrefs, Hrefs{"a"}) << "page " << i;
  }
}

}  // namespace
}  // namespace velmora::discover
