// The pieces of search and pull that do not need a registry: matching and
// file names.

#include <gtest/gtest.h>

#include "commands/entry_block.hpp"
#include "commands/entry_match.hpp"
#include "commands/entry_search.hpp"
#include "commands/entry_table.hpp"
#include "commands/pull_file.hpp"

namespace velmora::cli {
namespace {

// Tests search matching, pull file naming and entry printing, none of which need a registry.
// EntryMatcher::create takes a keyword or a regex. A keyword ignores case and finds the name, tags
// and identifier but not the type. A pattern is case-sensitive unless it asks otherwise, and a bad
// pattern gives a Regex CliError. matching_rows asks its predicate once for each distinct entry
// object and gives a row for every occurrence until the limit is reached. File stems keep letters
// and digits of any script and turn other characters into "_". Control characters in document
// texts are escaped only for a terminal.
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
  // An empty keyword matches as well.
  EXPECT_TRUE(match("", false));
  EXPECT_FALSE(match("keyword", false));  // the type is not searched
  // A pattern is case-sensitive: llama does not find LLAMA-3 until (?i) turns case off.
  EXPECT_FALSE(match("llama", true));
  EXPECT_TRUE(match("(?i)llama", true));
  EXPECT_TRUE(match("^urn:x:o", true));
  const auto refused = EntryMatcher::create("(", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CliError::Kind::Regex);
  // The Regex error's text is the engine's message followed by the pattern.
  EXPECT_EQ(refused.error().text(), "missing ): (");
}

// A catalog met a thousand times gives its entry a thousand times: the
// search asks about it once, and keeps every meeting.
TEST(SearchMatching, AnEntryMetManyTimesIsMatchedOnce) {
  const auto entry = [](std::string_view identifier) {
    model::CatalogEntry made;
    made.identifier = identifier;
    made.type = "text/plain";
    return std::make_shared<const model::CatalogEntry>(std::move(made));
  };
  const auto shared = entry("urn:x:shared");
  const auto other = entry("urn:x:other");
  const auto source = registry::place_of_source("file:///c.json");
  std::vector<registry::ResolvedEntry> entries;
  // Index 500 holds other and the other 999 share one pointer; the copy appended next has the same
  // text but its own pointer.
  for (int i = 0; i < 1000; ++i) entries.emplace_back(i == 500 ? other : shared, source);
  // A copy of the same text is another entry.
  entries.emplace_back(entry("urn:x:shared"), source);

  struct Case {
    std::string keyword;
    std::uint64_t limit;
    std::size_t rows;
    std::size_t asked;
  };
  // With "urn" and limit 2000, all 1001 rows come back after three questions, one per object. With
  // limit 600 the walk stops at the 600th row having met only shared and other, so it asks twice.
  const std::vector<Case> cases = {
      {"shared", 2000, 1000, 3},
      {"other", 2000, 1, 3},
      {"urn", 2000, 1001, 3},
      {"urn", 600, 600, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword + " " + std::to_string(c.limit));
    auto matcher = EntryMatcher::create(c.keyword, false);
    ASSERT_TRUE(matcher);
    std::size_t asked = 0;
    const auto rows = matching_rows(
        entries,
        [&](const model::CatalogEntry& e) {
          ++asked;
          return matcher->matches(e);
        },
        c.limit);
    EXPECT_EQ(rows.size(), c.rows);
    EXPECT_EQ(asked, c.asked);
    // Each row carries its source's place, here the file URL unchanged.
    for (const EntryRow& row : rows) EXPECT_EQ(row.source, "file:///c.json");
  }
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
  // "urn:x:../../etc/passwd" gives six "_" and then etc_passwd, so the dots and slashes that could
  // lead out of the folder are all replaced. An unlisted type such as image/png falls back to
  // json, and an empty stem leaves only ".json".
  for (const auto& c : cases) {
    EXPECT_EQ(output_file_path(std::nullopt, c.identifier, extension_for_type(c.type)), c.name) << c.identifier;
    const auto checked = checked_output_path(std::nullopt, c.identifier, extension_for_type(c.type));
    ASSERT_TRUE(checked) << c.identifier;
  }
  EXPECT_EQ(sanitize_file_stem("a b.c/d\\e:f"), "a_b_c_d_e_f");
  // A given folder such as "/" gets the derived name inside it, while a given path such as
  // new-file is used as it stands.
  EXPECT_EQ(output_file_path(std::string("/"), "urn:x:y", "json"), "/y.json");
  EXPECT_EQ(output_file_path(std::string("new-file"), "urn:x:y", "json"), "new-file");
}

TEST(EntryOutput, FileStemsKeepLettersAndDigitsOfEveryScript) {
  // Identifiers and arguments are valid UTF-8 by the time they get here; a
  // byte that begins no valid character still becomes one "_" of its own.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},            // é
      {"\xD9\xA3", "\xD9\xA3"},                  // ARABIC-INDIC DIGIT THREE
      {"\xF0\x9D\x90\x80", "\xF0\x9D\x90\x80"},  // MATHEMATICAL BOLD CAPITAL A
      {"1\xE2\x82\xAC", "1_"},                   // €: one "_" per character
      {"\xF0\x9F\x98\x80x", "_x"},
      {"a\xE2\x80\x8B"
       "b",
       "a_b"},        // ZERO WIDTH SPACE
      {"\xC3", "_"},  // cut short
      {"\xE2\x82x", "__x"},
      {"\x80", "_"},                 // a continuation byte
      {"\xC1\x81", "__"},            // an overlong "A"
      {"\xED\xA0\x80", "___"},       // a surrogate
      {"\xF4\x90\x80\x80", "____"},  // above U+10FFFF
  };
  for (const auto& [text, stem] : cases) EXPECT_EQ(sanitize_file_stem(text), stem) << ::testing::PrintToString(text);
}

TEST(EntryOutput, DocumentTextsCannotDriveATerminalAndStylesFollowTheLayout) {
  model::CatalogEntry entry;
  entry.identifier = "urn:x:\x1b[2Jwipe";
  entry.display_name = "tab\there";
  entry.type = "text/plain";
  entry.extensions.emplace();
  // A BEL byte in an extension key checks that keys are escaped as well as values.
  entry.extensions->insert_or_assign("k\x07", model::JsonValue("v"));
  const platform::TermStyle terminal{.colour = true, .terminal = true};
  std::string rule;
  // The block is framed above and below by 60 box-drawing characters.
  for (int i = 0; i < 60; ++i) rule += "─";
  const std::vector<EntryRow> nested{{&entry, "file:///c.json"}};
  EXPECT_EQ(entry_block(entry, nested, terminal), rule +
                                                      "\n"
                                                      "  \x1b[1mIdentifier:\x1b[0m  urn:x:\\u{1b}[2Jwipe\n"
                                                      "  \x1b[1mName:\x1b[0m  tab\\there\n"
                                                      "  \x1b[1mType:\x1b[0m  text/plain\n"
                                                      "  \x1b[1mExtensions\x1b[0m:\n"
                                                      "    k\\u{7}: \"v\"\n"
                                                      "  \x1b[1mNested entries:\x1b[0m  1 entries\n"
                                                      "    • \x1b[36murn:x:\\u{1b}[2Jwipe\x1b[0m (tab\\there)\n" +
                                                      rule + "\n");
  // To a pipe or a file the texts stay byte for byte.
  const std::string piped = entry_block(entry, {}, platform::TermStyle{});
  EXPECT_NE(piped.find("  Identifier:  urn:x:\x1b[2Jwipe\n"), std::string::npos) << piped;

  const std::string table = entry_table(nested, terminal);
  // Each header is padded inside its bold span to the column width. IDENTIFIER gets 9 spaces,
  // because the escaped identifier is 19 characters long. NAME gets 5, because tab\there is 9.
  EXPECT_TRUE(table.starts_with("\x1b[1mIDENTIFIER         \x1b[0m  \x1b[1mNAME     \x1b[0m")) << table;
  EXPECT_NE(table.find("urn:x:\\u{1b}[2Jwipe"), std::string::npos) << table;
}

}  // namespace
}  // namespace velmora::cli
