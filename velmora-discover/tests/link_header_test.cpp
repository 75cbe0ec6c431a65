#include "velmora/discover/link_header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/discover/link_targets.hpp"

namespace velmora::discover {
namespace {

using Targets = std::vector<std::string>;

struct LinkCase {
  const char* name;
  std::vector<std::string> values;
  Targets targets;
};

class LinkCandidates : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkCandidates, SelectsTargetsWithTheRelation) {
  EXPECT_EQ(link_header_candidates(GetParam().values, "velmora"), GetParam().targets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkCandidates,
    testing::Values(
        LinkCase{"two_in_one_value", {R"(</a.json>; rel=velmora, </b.json>; rel="velmora")"}, {"/a.json", "/b.json"}},
        LinkCase{"two_fields", {"</a.json>; rel=velmora", "</b.json>; rel=velmora"}, {"/a.json", "/b.json"}},
        LinkCase{"quoted_tokens_any_case", {R"(<c>; rel="alternate VELMORA")"}, {"c"}},
        LinkCase{"token_prefix_or_suffix", {R"(<a>; rel="velmoras", <b>; rel=x-velmora)"}, {}},
        LinkCase{
            "anchor_drops", {R"(<a>; rel=velmora; anchor="#x", <b>; ANCHOR; rel=velmora, <c>; rel=velmora)"}, {"c"}},
        LinkCase{"valueless_rel_then_rel", {"<a>; rel; rel=velmora"}, {"a"}},
        LinkCase{"first_rel_with_value_counts", {"<a>; rel=other; rel=velmora"}, {}},
        LinkCase{"upper_case_name", {"<a>; REL=Velmora"}, {"a"}},
        LinkCase{"comma_in_target", {"<a,b>; rel=velmora"}, {"a,b"}},
        LinkCase{"comma_and_semicolon_in_quotes", {R"(<a>; title="x, y; z"; rel=velmora)"}, {"a"}},
        LinkCase{"escapes_in_quotes", {R"(<a>; title="\"q\\"; rel=velmora)"}, {"a"}},
        LinkCase{"leading_junk", {"junk; rel=velmora, <a>; rel=velmora"}, {"a"}},
        LinkCase{"no_closing_bracket", {"<a>; rel=velmora, <b; rel=velmora"}, {"a"}},
        LinkCase{"bracket_found_past_commas", {"<a; rel=velmora, <c>; rel=velmora"}, {"a; rel=velmora, <c"}},
        LinkCase{"text_before_parameters", {"<a> junk; rel=velmora, <b>; rel=velmora"}, {"b"}},
        LinkCase{"empty_rel", {R"(<a>; rel=, <b>; rel="", <c>; rel=velmora)"}, {"c"}},
        LinkCase{"token_ends_at_space", {"<a>; rel=other velmora, <b>; rel=velmora other"}, {"b"}},
        LinkCase{"trimmed_and_empty_targets", {"<  /x.json >; rel=velmora, <>; rel=velmora"}, {"/x.json", ""}},
        LinkCase{"unterminated_quote_ends_the_value", {R"(<a>; rel="velmora, <b>; rel=velmora)"}, {}},
        LinkCase{"unterminated_quote_with_relation", {R"(<a>; rel=velmora; title="x, <b>; rel=velmora)"}, {"a"}},
        LinkCase{"trailing_backslash", {"<a>; rel=velmora; t=\"x\\"}, {"a"}},
        LinkCase{"empty_parameter_name", {"<a>; =velmora; ; rel=velmora"}, {"a"}},
        LinkCase{"blanks_and_commas_only", {" , ,\t"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkHeader, ParsesTargetAndLowerCasedRels) {
  EXPECT_EQ(parse_link_header(R"(<https://e.test/c>; Rel="Next  VELMORA"; type=x, <d>; rel=a)"),
            (std::vector<ParsedLink>{{"https://e.test/c", {"next", "velmora"}}, {"d", {"a"}}}));
  EXPECT_EQ(parse_link_header("<d>; rel=\"\\a\\\"b\""), (std::vector<ParsedLink>{{"d", {"a\"b"}}}));
}

TEST(LinkHeader, SplitsRelTokensAtAsciiWhiteSpace) {
  EXPECT_EQ(split_rel_tokens(" A\tb\n\fC\r "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(split_rel_tokens("\xC3\x89t\xC3\xA9 \xC2\xA0x"),
            (std::vector<std::string>{"\xC3\x89t\xC3\xA9", "\xC2\xA0x"}));
  EXPECT_TRUE(split_rel_tokens("  ").empty());
}

TEST(LinkHeader, CollectsUsableLinkFieldsInOrder) {
  const std::vector<platform::HttpHeader> headers{{"Link", "<a>; rel=velmora"},
                                                  {"Content-Type", "text/html"},
                                                  {"link", "<b\xC3\xA9>; rel=velmora"},
                                                  {"LINK", "<c>;\trel=velmora"}};
  EXPECT_EQ(collect_link_values(headers), (std::vector<std::string>{"<a>; rel=velmora", "<c>;\trel=velmora"}));
  EXPECT_FALSE(is_usable_header_value("a\x7F"));
  EXPECT_FALSE(is_usable_header_value("a\nb"));
  EXPECT_TRUE(is_usable_header_value("\t ~"));
}

TEST(LinkTargets, ResolvesAgainstTheBaseAndDropsWhatDoesNotParse) {
  const auto base = platform::Url::parse("https://e.test/dir/page?q#f");
  ASSERT_TRUE(base);
  const std::vector<std::string> targets{"c.json", "/abs",        "",         "//other.test/x", "?p",
                                         "#g",     "http://[::1", "http://h/"};
  std::vector<std::string> hrefs;
  for (const std::string& target : targets) {
    if (auto url = resolve_link_target(target, *base)) hrefs.push_back(url->href());
  }
  EXPECT_EQ(hrefs, (std::vector<std::string>{"https://e.test/dir/c.json", "https://e.test/abs",
                                             "https://e.test/dir/page?q", "https://other.test/x",
                                             "https://e.test/dir/page?p", "https://e.test/dir/page?q#g", "http://h/"}));
}

TEST(LinkHeader, LongValuesAreReadInLinearTime) {
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "<x>; rel=velmora, ";
  EXPECT_EQ(link_header_candidates(std::vector<std::string>{many}, "velmora").size(), 200000u);
  const std::string open_brackets(1 << 20, '<');
  EXPECT_TRUE(parse_link_header(open_brackets).empty());
  EXPECT_TRUE(parse_link_header("<a>" + std::string(1 << 20, ';')).empty());
}

}  // namespace
}  // namespace velmora::discover
