/*
 * Tests the table writer: byte cuts that never split a UTF-8 sequence, padding counted in
 * characters, how Table sizes its columns from their bounds and cells, styling and escaping of
 * cells, and the Block text builder. Each table test builds columns, adds rows, then compares
 * widths(), header() and rows() with exact strings.
 */
#include "lib/table_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::cli {
namespace {

using platform::Style;
using platform::TermStyle;

// The first flag turns on styles and the second the escaping of document texts, as the styled and
// escaped tests below show; this one has both off.
constexpr TermStyle kPlain{false, false};

// The registered-catalogs table: NAME, URL, ENTRIES, LAST UPDATED, HASH.
Table catalogs_table(TermStyle style) {
  // Each column gives its header, minimum and maximum width, alignment, how an over-long cell is
  // handled, and finally whether its cells are padded; HASH is never cut and never padded.
  return Table({{"NAME", 4},
                {"URL", 3, 60, Align::Left, Overflow::Ellipsis},
                {"ENTRIES", 7, 7, Align::Right},
                {"LAST UPDATED", 20, 20},
                {"HASH", 0, std::numeric_limits<std::size_t>::max(), Align::Left, Overflow::Push, false}},
               style);
}

TEST(TableWriterCuts, CutOnCharacterBoundaries) {
  EXPECT_EQ(truncate_with_ellipsis("abcdef", 6), "abcdef");
  // Seven bytes at limit 6 keep five and add the three-byte mark, which makes six characters.
  EXPECT_EQ(truncate_with_ellipsis("abcdefg", 6), "abcde\xE2\x80\xA6");
  EXPECT_EQ(truncate_with_ellipsis("ab", 1), "\xE2\x80\xA6");
  // A limit below the mark's own size still yields the mark, but an empty text has nothing to cut
  // and stays empty.
  EXPECT_EQ(truncate_with_ellipsis("ab", 0), "\xE2\x80\xA6");
  EXPECT_EQ(truncate_with_ellipsis("", 0), "");
  // "é" takes bytes 4 and 5: a cut at 5 bytes moves back to byte 4.
  EXPECT_EQ(truncate_with_ellipsis("abcd\xC3\xA9xyz", 6), "abcd\xE2\x80\xA6");
  // The three-byte sequence takes bytes 3 to 5; a cut at 5 bytes would split it, so only "abc" is
  // kept before the mark.
  EXPECT_EQ(truncate_with_ellipsis("abc\xE2\x82\xACxyz", 6), "abc\xE2\x80\xA6");
  EXPECT_EQ(cut_to_bytes("2025-01-02T03:04:05.123456789+00:00", 19), "2025-01-02T03:04:05");
  EXPECT_EQ(cut_to_bytes("short", 19), "short");
  // Limit 7 would end inside the second four-byte sequence, so only the first one is kept, and
  // cut_to_bytes adds no mark.
  EXPECT_EQ(cut_to_bytes("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7), "\xF0\x9F\x98\x80");
  // The two- and three-byte sequences count once each: 6 characters in 10 bytes.
  EXPECT_EQ(char_count("h\xC3\xA9llo\xE2\x80\xA6"), 6u);
}

TEST(TableWriterCuts, FillCountsCharacters) {
  EXPECT_EQ(fill_cell("ab", 4, Align::Left), "ab  ");
  EXPECT_EQ(fill_cell("3", 7, Align::Right), "      3");
  // Six bytes but five characters, so one space brings it to width 6; a text wider than the width
  // is returned uncut.
  EXPECT_EQ(fill_cell("h\xC3\xA9llo", 6, Align::Left), "h\xC3\xA9llo ");
  EXPECT_EQ(fill_cell("longer", 3, Align::Left), "longer");
}

TEST(TableWriterTable, OneEntryWithoutSource) {
  Table table = catalogs_table(kPlain);
  table.add_row({{"ab"}, {"-"}, {"0"}, {"-"}, {"-"}});
  const auto w = table.widths();
  EXPECT_EQ(w[0], 4u);
  // The URL column takes 3, from its minimum and its header, since the cell "-" is shorter.
  EXPECT_EQ(w[1], 3u);
  EXPECT_EQ(table.header() + rule_line("-", w[0] + w[1] + 45) + table.rows(),
            "NAME  URL  ENTRIES  LAST UPDATED          HASH\n" + std::string(52, '-') +
                "\n"
                "ab    -          0  -                     -\n");
}

// url60 is 21 + 39 = 60 bytes and fits; url61 is cut to 59 bytes plus the mark. The NAME width of
// 9 comes from "<unnamed>", and the 5-character cell is padded to it. The 9-digit ENTRIES value
// exceeds its column's maximum of 7, so it is printed whole and moves the later cells of its row
// along.
TEST(TableWriterTable, WidthsInBytesCutsAndPushes) {
  Table table = catalogs_table(kPlain);
  const std::string url60 = "https://example.test/" + std::string(39, 'a');
  const std::string url61 = url60 + "b";
  table.add_row({{"h\xC3\xA9llo"}, {url60}, {"12"}, {"2025-01-02T03:04:05"}, {"0123abcd"}});
  table.add_row({{"<unnamed>"}, {url61}, {"123456789"}, {"-"}, {"-"}});
  const auto w = table.widths();
  EXPECT_EQ(w[0], 9u);
  EXPECT_EQ(w[1], 60u);
  EXPECT_EQ(table.rows(), "h\xC3\xA9llo      " + url60 + "       12  2025-01-02T03:04:05   0123abcd\n" + "<unnamed>  " +
                              url60.substr(0, 59) + "\xE2\x80\xA6  123456789  -                     -\n");
}

// The 70-byte identifier widens its column to the maximum of 50 and is cut to 49 bytes plus the
// mark; the 38-byte catalog cell is cut to 29 bytes. The last column pads neither its header nor
// its short cell.
TEST(TableWriterTable, LastColumnIsCutButNotFilled) {
  Table table({{"IDENTIFIER", 10, 50, Align::Left, Overflow::Ellipsis},
               {"CATALOG", 30, 30, Align::Left, Overflow::Ellipsis, false}},
              kPlain);
  table.add_row({{std::string(70, 'i')}, {"file:///" + std::string(30, 'c')}});
  table.add_row({{"short"}, {"x"}});
  EXPECT_EQ(table.header(), "IDENTIFIER" + std::string(40, ' ') + "  CATALOG\n");
  EXPECT_EQ(table.rows(), std::string(49, 'i') + "\xE2\x80\xA6  file:///" + std::string(21, 'c') +
                              "\xE2\x80\xA6\nshort" + std::string(45, ' ') + "  x\n");
}

TEST(TableWriterTable, StylesWrapTheFilledCells) {
  Table table = catalogs_table(TermStyle{true, false});
  table.add_row({{"name", Style::Bold}, {"https://e.test/", Style::Cyan}, {"1"}, {"-"}, {"-"}});
  // The style sequences wrap the padded cell, so padding spaces sit inside the styled span, while
  // the two-space gaps stay outside; the URL header is padded to the 15-byte cell.
  EXPECT_EQ(table.header(),
            "\x1b[1mNAME\x1b[0m  \x1b[1mURL            \x1b[0m  \x1b[1mENTRIES\x1b[0m  \x1b[1mLAST UPDATED        "
            "\x1b[0m  \x1b[1mHASH\x1b[0m\n");
  // Cells without a style are printed without any sequences.
  EXPECT_EQ(table.rows(), "\x1b[1mname\x1b[0m  \x1b[36mhttps://e.test/\x1b[0m        1  -                     -\n");
}

TEST(TableWriterTable, DocumentTextsAreEscapedOnATerminalOnly) {
  Table terminal = catalogs_table(TermStyle{false, true});
  terminal.add_row({{"a\x1b[2Jb"}, {"-"}, {"0"}, {"-"}, {"-"}});
  // With escaping on, the escape byte is shown as six characters, so the cell is 1 + 6 + 4 = 11
  // bytes wide, and the width is taken from the escaped text.
  EXPECT_EQ(terminal.widths()[0], 11u);
  EXPECT_EQ(terminal.rows(), "a\\u{1b}[2Jb  -          0  -                     -\n");
  Table pipe = catalogs_table(kPlain);
  pipe.add_row({{"a\x1b[2Jb"}, {"-"}, {"0"}, {"-"}, {"-"}});
  // Without escaping, the raw bytes reach the output unchanged.
  EXPECT_EQ(pipe.rows(), "a\x1b[2Jb  -          0  -                     -\n");
}

// A cut column keeps of a cell only a short start, and shows it exactly as
// it would show the whole text: long texts, characters of every length at
// and around the cut, escapes on a terminal, and invalid UTF-8 (lone lead
// bytes, runs of stray continuation bytes).
TEST(TableWriterTable, KeepsOfACutCellOnlyWhatItShows) {
  // The same 12-byte cut column, unpadded, is applied to every test text.
  constexpr std::size_t kWidth = 12;
  const Column column{"C", 0, kWidth, Align::Left, Overflow::Ellipsis, false};
  const std::vector<std::string> pieces = {"a",        "\xC3\xA9",         "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                           "\x1b",     "\xC2\x85",         "\xE2\x80\xAE", "\x80",
                                           "\xF0\x9F", "\x80\x80\x80\x80\x80", "\xE2"};
  std::vector<std::string> texts;
  for (const std::string& piece : pieces) {
    // Moving the piece through offsets 0 to 23 puts the cut before it, inside it and after it, and
    // the six-fold repeat puts the cut inside runs of it.
    for (std::size_t before = 0; before < 24; ++before) {
      texts.push_back(std::string(before, 'x') + piece + std::string(24, 'y'));
      texts.push_back(std::string(before, 'x') + piece + piece + piece + piece + piece + piece);
    }
  }
  // A 1 MiB text checks that what is kept does not grow with the text.
  texts.push_back(std::string(1 << 20, 'z'));
  for (const TermStyle style : {kPlain, TermStyle{false, true}}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(::testing::PrintToString(text.substr(0, 40)));
      // Whatever the text, at most 12 + 8 bytes of its start are kept.
      EXPECT_LE(shown_start(text, column).size(), kWidth + 8);
      Table table({column}, style);
      table.add_row({{text}});
      const std::string whole = style.text(text);
      // The expected row is the whole text styled and then cut, so keeping only the start must
      // change nothing that is shown; min leaves short texts whole.
      EXPECT_EQ(table.rows(), truncate_with_ellipsis(whole, std::min(whole.size(), kWidth)) + "\n");
    }
  }
  // A column that shows its cells whole keeps them whole.
  const Column pushed{"C", 0, kWidth, Align::Left, Overflow::Push, false};
  // An Overflow::Push column keeps all 100 bytes, since nothing of the cell is hidden.
  EXPECT_EQ(shown_start(std::string(100, 'p'), pushed).size(), 100u);
}

TEST(TableWriterBlock, RulesFieldsAndLines) {
  Block block(TermStyle{true, true});
  // The rule repeats its string the given number of times and ends the line.
  block.rule("\xE2\x94\x80", 3);
  // A field is indented by two spaces and its bold label is followed by two spaces; on this
  // terminal style the newline in the value is shown as backslash-n.
  block.field("Identifier:", "id\n1");
  block.line("  " + block.style().paint("Extensions", Style::Bold) + ":");
  EXPECT_EQ(block.text(),
            "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\n"
            "  \x1b[1mIdentifier:\x1b[0m  id\\n1\n"
            "  \x1b[1mExtensions\x1b[0m:\n");
  Block plain(kPlain);
  // Without styling or escaping, the label is plain and the escape byte in the value passes
  // through raw.
  plain.field("Name:", "n\x1b");
  EXPECT_EQ(plain.text(), "  Name:  n\x1b\n");
}

}  // namespace
}  // namespace velmora::cli
