// The pieces of search, show and pull that do not need a registry: cutting
// cells, matching, file names, and how document texts reach a terminal.

#include <gtest/gtest.h>

#include "commands/entry_match.hpp"
#include "commands/entry_table.hpp"
#include "commands/output_style.hpp"
#include "commands/pull_file.hpp"

namespace velmora::cli {
namespace {

using namespace std::string_literals;

TEST(TruncateWithEllipsis, CutsOnACharacterBoundaryBelowTheWidth) {
  const std::string seventy_five(75, 'd');
  const std::string sixty(60, 'd');
  const struct {
    std::string text;
    std::size_t width;
    std::string cut;
  } cases[] = {
      {seventy_five, 60, std::string(59, 'd') + "…"},
      {sixty, 60, sixty},
      {"abcdef", 0, "…"},
      {"abcdef", 1, "…"},
      {"", 0, ""},
      {"ab", 2, "ab"},
      // "é" is two bytes: byte 59 falls inside the 30th "é", so 29 of them stay.
      {std::string(60, 'x') + "", 59, std::string(58, 'x') + "…"},
      {[] { std::string s; for (int i = 0; i < 40; ++i) s += "é"; return s; }(), 60,
       [] { std::string s; for (int i = 0; i < 29; ++i) s += "é"; return s + "…"; }()},
      {"https://tools.example/catalog.json", 30, "https://tools.example/catalog…"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_with_ellipsis(c.text, c.width), c.cut) << c.text << " " << c.width;
}

TEST(EntryMatcher, KeywordsIgnoreCaseAndPatternsDoNot) {
  model::CatalogEntry entry;
  entry.identifier = "urn:x:one";
  entry.display_name = "LLAMA-3";
  entry.type = "application/keyword";
  entry.tags = {"Ärger"};
  const auto match = [&](std::string_view keyword, bool regex) {
    auto matcher = EntryMatcher::create(keyword, regex);
    EXPECT_TRUE(matcher) << keyword;
    return matcher && matcher->matches(entry);
  };
  EXPECT_TRUE(match("llama", false));
  EXPECT_TRUE(match("äRGER", false));
  EXPECT_TRUE(match("", false));
  EXPECT_FALSE(match("keyword", false));  // the type is not searched
  EXPECT_FALSE(match("llama", true));
  EXPECT_TRUE(match("(?i)llama", true));
  EXPECT_TRUE(match("^urn:x:o", true));
  const auto refused = EntryMatcher::create("(", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CliError::Kind::Regex);
  EXPECT_EQ(refused.error().text(), "missing ): (");
}

TEST(PullFile, FileNamesStayInTheirFolder) {
  const struct {
    std::string_view identifier;
    std::string_view type;
    std::string name;
  } cases[] = {
      {"urn:x:models:llama-3.1", "application/octet-stream", "llama-3_1.bin"},
      {"models/tools/summarizer", "text/yaml", "summarizer.yaml"},
      {"urn:x:", "application/json", ".json"},
      {"plain", "text/plain", "plain.txt"},
      {"urn:x:café model", "application/yaml", "café_model.yaml"},
      {"urn:x:../../etc/passwd", "application/json", "______etc_passwd.json"},
      {"a/..", "image/png", "__.json"},
      {"urn:x:日本語…€", "text/plain", "日本語__.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output_file_path(std::nullopt, c.identifier, extension_for_type(c.type)), c.name) << c.identifier;
    const auto checked = checked_output_path(std::nullopt, c.identifier, extension_for_type(c.type));
    ASSERT_TRUE(checked) << c.identifier;
  }
  EXPECT_EQ(sanitize_file_stem("a b.c/d\\e:f"), "a_b_c_d_e_f");
  EXPECT_EQ(output_file_path(std::string("/"), "urn:x:y", "json"), "/y.json");
  EXPECT_EQ(output_file_path(std::string("new-file"), "urn:x:y", "json"), "new-file");
}

TEST(OutputStyle, DocumentTextsHaveTheirControlCharactersEscapedOnATerminalOnly) {
  const std::string text = "a\x1b[31mred\tb\nc\x7f\xc2\x9b" "d\r\0e€"s;
  EXPECT_EQ((OutputStyle{false, true}.shown(text)), "a\\u{1b}[31mred\\tb\\nc\\u{7f}\\u{9b}d\\r\\0e€");
  EXPECT_EQ((OutputStyle{false, false}.shown(text)), text);
  EXPECT_EQ((OutputStyle{true, false}.bold("x")), "\x1b[1mx\x1b[0m");
  EXPECT_EQ((OutputStyle{false, true}.bold("x")), "x");
}

}  // namespace
}  // namespace velmora::cli
