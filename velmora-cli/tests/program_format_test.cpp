// velmora format: a catalog read from a file or standard input and written
// back indented, and every way the reading can fail.

#include <gtest/gtest.h>

#include "program_runner.hpp"

namespace velmora::cli::testing {
namespace {

const std::string kEmptyCatalog = "{\n  \"specVersion\": \"\",\n  \"entries\": []\n}\n";

TEST(ProgramFormat, WritesTheCatalogIndented) {
  const std::string compact = case_file("format/compact.json");
  const std::string indented = case_file("format/compact.expected");
  const std::vector<ProgramCase> cases = {
      {"file", {{"format", "compact.json"}, "", {{"compact.json", compact}}}, indented, "", 0},
      {"standard input", {{"format", "-"}, compact}, indented, "", 0},
      {"a file named -", {{"format", "./-"}, "", {{"-", compact}}}, indented, "", 0},
      {"already indented", {{"format", "-"}, indented}, indented, "", 0},
      {"defaults of an empty object", {{"format", "-"}, " {} \n"}, kEmptyCatalog, "", 0},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

TEST(ProgramFormat, ReportsDocumentsItCannotRead) {
  const std::vector<ProgramCase> cases = {
      {"missing file",
       {{"format", "missing.json"}},
       "",
       "failed to parse 'missing.json': I/O error: No such file or directory\n",
       1},
      {"folder", {{"format", "."}}, "", "failed to parse '.': I/O error: Is a directory\n", 1},
      {"file not UTF-8",
       {{"format", "latin1.json"}, "", {{"latin1.json", "{\"specVersion\": \"caf\xe9\"}"}}},
       "",
       "failed to parse 'latin1.json': I/O error: file is not valid UTF-8 (invalid byte at "
       "offset 20)\n",
       1},
      {"syntax error in a file",
       {{"format", "broken.json"}, "", {{"broken.json", "{\n  \"entries\": [}\n"}}},
       "",
       "failed to parse 'broken.json': JSON error: expected value at line 2 column 15\n",
       1},
      {"not an object in a file",
       {{"format", "list.json"}, "", {{"list.json", "[]"}}},
       "",
       "failed to parse 'list.json': JSON error: invalid type: sequence, expected struct "
       "Velmora at line 1 column 0\n",
       1},
      {"empty standard input",
       {{"format", "-"}},
       "",
       "failed to parse stdin: JSON error: EOF while parsing a value at line 1 column 0\n",
       1},
      {"second value on standard input",
       {{"format", "-"}, "{} {}"},
       "",
       "failed to parse stdin: JSON error: trailing characters at line 1 column 4\n",
       1},
      {"wrong member type on standard input",
       {{"format", "-"}, "{\n  \"specVersion\": 1}"},
       "",
       "failed to parse stdin: JSON error: invalid type: integer `1`, expected a string at line "
       "2 column 19\n",
       1},
      {"standard input not UTF-8",
       {{"format", "-"}, "{\"specVersion\": \"\xff\"}"},
       "",
       "failed to parse stdin: JSON error: invalid unicode code point at line 1 column 18\n",
       1},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

// A file is checked and read in pieces of a few MiB whose pages are given
// back as the reader passes them: characters, strings and errors that lie
// across the pieces' edges come out as from a file read whole.
TEST(ProgramFormat, ReadsLargeFilesAcrossThePiecesEdges) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string head = "{\"specVersion\": \"";
  // A text of 9 MiB with a two-byte character across each edge at 4 and at 8 MiB of the file.
  std::string text(9 * kMiB, 'a');
  for (const std::size_t edge : {4 * kMiB, 8 * kMiB}) text.replace(edge - 1 - head.size(), 2, "\xc3\xa9");
  const std::string large = head + text + "\"}";
  std::string not_utf8 = large;
  not_utf8[9 * kMiB - 5] = '\xff';
  const std::string broken = head + text + "\", \"entries\": [}";
  // A three-byte character cut short just before the 8 MiB edge, and a
  // later invalid byte too.
  std::string cut_short = large;
  cut_short.replace(8 * kMiB - 2, 3,
                    "\xe2\x82"
                    "a");
  cut_short[9 * kMiB - 5] = '\xff';
  // Continuation bytes across the edge after a four-byte character.
  std::string continued = large;
  continued.replace(8 * kMiB - 2, 6, "\xf0\x9f\x98\x80\x80\x80");
  const std::vector<ProgramCase> cases = {
      {"large file",
       {{"format", "large.json"}, "", {{"large.json", large}}},
       "{\n  \"specVersion\": \"" + text + "\",\n  \"entries\": []\n}\n",
       "",
       0},
      {"invalid byte past the first pieces",
       {{"format", "large.json"}, "", {{"large.json", not_utf8}}},
       "",
       "failed to parse 'large.json': I/O error: file is not valid UTF-8 (invalid byte at offset " +
           std::to_string(9 * kMiB - 5) + ")\n",
       1},
      {"character cut short at a piece's edge",
       {{"format", "large.json"}, "", {{"large.json", cut_short}}},
       "",
       "failed to parse 'large.json': I/O error: file is not valid UTF-8 (invalid byte at offset " +
           std::to_string(8 * kMiB - 2) + ")\n",
       1},
      {"continuation bytes across a piece's edge",
       {{"format", "large.json"}, "", {{"large.json", continued}}},
       "",
       "failed to parse 'large.json': I/O error: file is not valid UTF-8 (invalid byte at offset " +
           std::to_string(8 * kMiB + 2) + ")\n",
       1},
      {"syntax error past the first pieces",
       {{"format", "large.json"}, "", {{"large.json", broken}}},
       "",
       "failed to parse 'large.json': JSON error: expected value at line 1 column " + std::to_string(broken.size()) +
           "\n",
       1},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

}  // namespace
}  // namespace velmora::cli::testing
