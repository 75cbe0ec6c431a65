#include "velmora/platform/term.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

struct ColourCase {
  std::optional<std::string> force, no_color, clicolor;
  bool terminal;
  bool colour;
};

TEST(Colour, DecidedByTheVariablesThenByTheStream) {
  using std::nullopt;
  const std::vector<ColourCase> cases{
      {nullopt, nullopt, nullopt, true, true}, {nullopt, nullopt, nullopt, false, false},
      {"1", nullopt, nullopt, false, true},    {"yes", "1", "0", false, true},  // forcing wins over everything
      {"", nullopt, nullopt, false, true},                                      // set and not "0"
      {"0", nullopt, nullopt, false, false},   {"0", nullopt, nullopt, true, true},
      {nullopt, "1", nullopt, true, false},    {nullopt, "", nullopt, true, true},  // an empty NO_COLOR does not count
      {"0", "1", nullopt, true, false},        {nullopt, nullopt, "0", true, false},
      {nullopt, nullopt, "1", true, true},     {nullopt, nullopt, "1", false, false},
      {nullopt, nullopt, "", true, true},
  };
  for (const ColourCase& c : cases) {
    EXPECT_EQ(colour_enabled({c.force, c.no_color, c.clicolor}, c.terminal), c.colour)
        << c.force.value_or("-") << " " << c.no_color.value_or("-") << " " << c.clicolor.value_or("-") << " "
        << c.terminal;
  }
}

TEST(Colour, ReadsTheEnvironment) {
  ::setenv("CLICOLOR_FORCE", "1", 1);
  ::setenv("NO_COLOR", "x", 1);
  ::unsetenv("CLICOLOR");
  const ColourSettings s = ColourSettings::from_environment();
  EXPECT_EQ(s.clicolor_force, "1");
  EXPECT_EQ(s.no_color, "x");
  EXPECT_EQ(s.clicolor, std::nullopt);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(is_terminal(fds[1]));
  const TermStyle pipe = TermStyle::for_stream(fds[1]);
  EXPECT_TRUE(pipe.colour);
  EXPECT_FALSE(pipe.terminal);
  ::unsetenv("CLICOLOR_FORCE");
  EXPECT_FALSE(TermStyle::for_stream(fds[1]).colour);
  ::close(fds[0]);
  ::close(fds[1]);
  ::unsetenv("NO_COLOR");
}

TEST(Styles, WrapTheTextInTheirCodes) {
  EXPECT_EQ(paint("a", Style::Bold), "\x1b[1ma\x1b[0m");
  EXPECT_EQ(paint("a", Style::Dimmed), "\x1b[2ma\x1b[0m");
  EXPECT_EQ(paint("\xE2\x9C\x93", Style::Green), "\x1b[32m\xE2\x9C\x93\x1b[0m");
  EXPECT_EQ(paint("u", Style::Cyan), "\x1b[36mu\x1b[0m");
  EXPECT_EQ(paint("k", Style::Yellow), "\x1b[33mk\x1b[0m");
  EXPECT_EQ((TermStyle{true, false}.paint("a", Style::Bold)), "\x1b[1ma\x1b[0m");
  EXPECT_EQ((TermStyle{false, true}.paint("a", Style::Bold)), "a");
}

TEST(Escapes, ControlCharactersOnATerminalOnly) {
  const std::string text = std::string("a\0b", 3) + "\t\n\r\x1b[2J\x7F\xC2\x80\xC2\x9B\xC2\xA0\xC3\xA9\\\"\xE2\x80\xA8";
  const std::string escaped = "a\\0b\\t\\n\\r\\u{1b}[2J\\u{7f}\\u{80}\\u{9b}\xC2\xA0\xC3\xA9\\\"\xE2\x80\xA8";
  EXPECT_EQ(escape_controls(text), escaped);
  EXPECT_EQ((TermStyle{false, true}.text(text)), escaped);
  EXPECT_EQ((TermStyle{true, false}.text(text)), text);  // pipes and files: byte for byte
  EXPECT_EQ(escape_controls("\x9B"
                            "1m\xC2"),
            "\xEF\xBF\xBD"
            "1m\xEF\xBF\xBD");
}

TEST(Escapes, BidirectionalControlsOnATerminal) {
  // Embeddings, overrides and isolates are escaped; the marks and other
  // format characters around them stay.
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE", "\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      {"a\xE2\x80\xAE"
       "cba.exe",
       "a\\u{202e}cba.exe"},
      {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8F",
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8F"},
      {"\xE2\x80", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_controls(c.text), c.shown);
    EXPECT_EQ((TermStyle{false, false}.text(c.text)), c.text);
  }
}

TEST(Escapes, AMessageKeepsItsLineBreaks) {
  EXPECT_EQ(escape_message("no Velmora found for \"a\x1b[2Jb\"\n  x (direct): \xC2\x9B"
                           "1m\r\n"),
            "no Velmora found for \"a\\u{1b}[2Jb\"\n  x (direct): \\u{9b}1m\\r\n");
  EXPECT_EQ(escape_message(""), "");
  EXPECT_EQ(escape_message("\n\n"), "\n\n");
  EXPECT_EQ(escape_message("\t\xE2\x81\xA6"), "\\t\\u{2066}");
}

}  // namespace
}  // namespace velmora::platform
