// Help, usage and error texts rendered from the command-line grammar.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "args_detail.hpp"

namespace velmora::platform::args_detail {
namespace {

// Help lines of the long help are indented this far.
constexpr std::string_view long_help_indent = "          ";

// With plain style the text comes back unchanged; otherwise it is wrapped in ANSI escapes for bold
// and underline, then a reset, so section titles stand out.
std::string heading(std::string_view text, TextStyle style) {
  if (style == TextStyle::plain) return std::string(text);
  return fmt::format("\x1b[1m\x1b[4m{}\x1b[0m", text);
}

// Same as heading but bold only; used for text the user types as is, such as flags, command paths
// and subcommand names.
std::string literal(std::string_view text, TextStyle style) {
  if (style == TextStyle::plain) return std::string(text);
  return fmt::format("\x1b[1m{}\x1b[0m", text);
}

// A left-column cell: its text and the width it takes on screen.
struct Cell {
  std::string text;
  std::size_t width = 0;

  void add(std::string_view plain) { add(plain, std::string(plain)); }
  // The shown text may carry escape codes, so the width is counted on the plain text alone;
  // otherwise styled cells would be padded as if the escapes took screen space.
  void add(std::string_view plain, const std::string& shown) {
    text += shown;
    width += text_width(plain);
  }
};

// Everything but a positional counts, so help-kind arguments land under Options even though the
// usage line's [OPTIONS] depends on is_user_option alone.
bool is_option(const ArgSpec& arg) { return arg.kind != ArgKind::positional; }
bool is_user_option(const ArgSpec& arg) { return arg.kind == ArgKind::option || arg.kind == ArgKind::flag; }

std::string positional_token(const ArgSpec& arg) {
  // A required positional FILE shows as <FILE>, an optional one as [FILE], and a repeatable
  // optional one as [FILE]...
  std::string token = arg.required ? fmt::format("<{}>", arg.value_name) : fmt::format("[{}]", arg.value_name);
  if (arg.repeatable) token += "...";
  return token;
}

Cell arg_cell(const ArgSpec& arg, TextStyle style) {
  Cell cell;
  if (arg.kind == ArgKind::positional) {
    cell.add(positional_token(arg));
    return cell;
  }
  // Example: short 'v', long "verbose", option kind, value name N gives "-v, --verbose <N>";
  // without a short name, four spaces take the width of "-v, " so long names line up across rows.
  if (arg.short_name != 0) {
    const std::string short_form = fmt::format("-{}", arg.short_name);
    cell.add(short_form, literal(short_form, style));
    if (!arg.long_name.empty()) cell.add(", ");
  } else {
    cell.add("    ");
  }
  if (!arg.long_name.empty()) {
    const std::string long_form = fmt::format("--{}", arg.long_name);
    cell.add(long_form, literal(long_form, style));
  }
  // Flags and the help argument take no value, so only options show a value name.
  if (arg.kind == ArgKind::option) cell.add(fmt::format(" <{}>", arg.value_name));
  return cell;
}

bool values_have_help(const ArgSpec& arg) {
  return std::ranges::any_of(arg.possible_values, [](const PossibleValue& v) { return !v.help.empty(); });
}

std::string value_names(const ArgSpec& arg) {
  std::string names;
  for (const PossibleValue& value : arg.possible_values) {
    if (!names.empty()) names += ", ";
    names += value.name;
  }
  return names;
}

// True when --help shows more than -h.
bool long_help_differs(const Command& command) {
  // A long about text that differs from the short one, or any possible value with its own help,
  // makes --help print more than -h.
  if (!command.long_about_text().empty() && command.long_about_text() != command.about_text()) {
    return true;
  }
  return std::ranges::any_of(command.args(), values_have_help);
}

std::string arg_help(const Command& command, const ArgSpec& arg, HelpLength length) {
  // Only the help argument's text is generated here; it points to the other form only when the two
  // help texts actually differ.
  if (arg.kind != ArgKind::help) return arg.help;
  if (!long_help_differs(command)) return "Show this help";
  return length == HelpLength::short_help ? "Show this help (more with '--help')"
                                          : "Show this help (a summary with '-h')";
}

std::string short_help_line(const Command& command, const ArgSpec& arg) {
  std::string help = arg_help(command, arg, HelpLength::short_help);
  const auto append = [&](const std::string& note) {
    // Notes join with a single space, so an empty help text leaves no leading space.
    if (!help.empty()) help += ' ';
    help += note;
  };
  if (arg.default_value) append(fmt::format("[default: {}]", *arg.default_value));
  if (!arg.possible_values.empty()) append(fmt::format("[possible values: {}]", value_names(arg)));
  return help;
}

std::vector<std::string> long_help_lines(const Command& command, const ArgSpec& arg) {
  std::vector<std::string> lines;
  const std::string help = arg_help(command, arg, HelpLength::long_help);
  // Splits the help at newlines; a trailing newline adds no empty line because the loop stops at
  // the end, and an empty help gives no lines. Example: "a\nb\n" gives "a" and "b".
  for (std::size_t start = 0; start < help.size();) {
    const std::size_t end = std::min(help.find('\n', start), help.size());
    lines.push_back(help.substr(start, end - start));
    start = end + 1;
  }
  // Puts a blank line before each later block, but not before the first when there was no help
  // text.
  const auto paragraph = [&] {
    if (!lines.empty()) lines.emplace_back();
  };
  if (arg.default_value) {
    paragraph();
    lines.push_back(fmt::format("[default: {}]", *arg.default_value));
  }
  // Values with help are listed one per line with their help aligned; otherwise only the names go
  // on one line. Example: names "on" and "auto" give width 4, so "- on:   x" and "- auto: y".
  if (values_have_help(arg)) {
    paragraph();
    lines.emplace_back("Possible values:");
    std::size_t width = 0;
    for (const PossibleValue& value : arg.possible_values) {
      width = std::max(width, text_width(value.name));
    }
    for (const PossibleValue& value : arg.possible_values) {
      const std::string head = fmt::format("- {}:", value.name);
      lines.push_back(value.help.empty()
                          ? head
                          : fmt::format("{}{} {}", head, std::string(width - text_width(value.name), ' '), value.help));
    }
  } else if (!arg.possible_values.empty()) {
    paragraph();
    lines.push_back(fmt::format("[possible values: {}]", value_names(arg)));
  }
  return lines;
}

// Two columns: the cells, padded to the widest, then the help lines.
std::string two_columns(const std::vector<std::pair<Cell, std::string>>& rows) {
  // Each cell is padded to the widest plus two spaces; widths 10 and 6 put 6 spaces after the
  // shorter cell, so every help column starts at the same place. Rows without help get no padding,
  // so no line ends in spaces.
  std::size_t width = 0;
  for (const auto& [cell, help] : rows) width = std::max(width, cell.width);
  std::string out;
  for (const auto& [cell, help] : rows) {
    out += fmt::format("  {}", cell.text);
    if (!help.empty()) out += std::string(width - cell.width + 2, ' ') + help;
    out += '\n';
  }
  return out;
}

// One block per argument: the cell, then its help lines indented below.
std::string stacked(const Command& command, const std::vector<const ArgSpec*>& args, TextStyle style) {
  std::string out;
  for (const ArgSpec* arg : args) {
    // A blank line separates the blocks, but none comes before the first.
    if (!out.empty()) out += '\n';
    out += fmt::format("  {}\n", arg_cell(*arg, style).text);
    for (const std::string& line : long_help_lines(command, *arg)) {
      // Empty lines from paragraph breaks are written bare, without the indent, so no line ends in
      // spaces.
      if (!line.empty()) out += std::string(long_help_indent) + line;
      out += '\n';
    }
  }
  return out;
}

std::string arg_section(const Command& command, const std::vector<const ArgSpec*>& args, HelpLength length,
                        TextStyle style) {
  // Long help stacks each argument's help beneath it; short help fits each on one row beside its
  // cell.
  if (length == HelpLength::long_help) return stacked(command, args, style);
  std::vector<std::pair<Cell, std::string>> rows;
  for (const ArgSpec* arg : args) rows.emplace_back(arg_cell(*arg, style), short_help_line(command, *arg));
  return two_columns(rows);
}

std::string usage_line(const Command& command, TextStyle style) {
  std::string usage = literal(command.path(), style);
  // Only option and flag arguments count, so a command whose only non-positional is the help
  // argument shows no [OPTIONS].
  if (std::ranges::any_of(command.args(), is_user_option)) usage += " [OPTIONS]";
  for (const ArgSpec& arg : command.args()) {
    if (arg.kind == ArgKind::positional) usage += fmt::format(" {}", positional_token(arg));
  }
  if (!command.subcommands().empty()) {
    // Angle brackets mark a required subcommand and square brackets an optional one, as for
    // positional tokens.
    usage += command.is_subcommand_required() ? " <COMMAND>" : " [COMMAND]";
  }
  return fmt::format("{} {}\n", heading("Usage:", style), usage);
}

}  // namespace

std::string arg_display(const ArgSpec& arg) {
  // Unlike arg_cell this form is never styled and shows one name: the long one when present, else
  // the short one, e.g. "--depth <N>" or "-q".
  if (arg.kind == ArgKind::positional) return fmt::format("<{}>", arg.value_name);
  std::string name = arg.long_name.empty() ? fmt::format("-{}", arg.short_name) : fmt::format("--{}", arg.long_name);
  if (arg.kind == ArgKind::option) name += fmt::format(" <{}>", arg.value_name);
  return name;
}

std::string help_text(const Command& command, HelpLength length, TextStyle style) {
  std::string out;
  // The long about text replaces the short one only in long help and only when it is set.
  const std::string& intro = length == HelpLength::long_help && !command.long_about_text().empty()
                                 ? command.long_about_text()
                                 : command.about_text();
  // Sections follow in a fixed order: intro, usage, commands, arguments, options, each later one
  // after a blank line.
  if (!intro.empty()) out += intro + "\n\n";
  out += usage_line(command, style);

  if (!command.subcommands().empty()) {
    std::vector<std::pair<Cell, std::string>> rows;
    for (const Command& sub : command.subcommands()) {
      Cell cell;
      cell.add(sub.name(), literal(sub.name(), style));
      rows.emplace_back(std::move(cell), sub.about_text());
    }
    out += fmt::format("\n{}\n{}", heading("Commands:", style), two_columns(rows));
  }
  std::vector<const ArgSpec*> positionals;
  std::vector<const ArgSpec*> options;
  // Arguments keep their declared order within each section.
  for (const ArgSpec& arg : command.args()) (is_option(arg) ? options : positionals).push_back(&arg);
  if (!positionals.empty()) {
    out += fmt::format("\n{}\n{}", heading("Arguments:", style), arg_section(command, positionals, length, style));
  }
  if (!options.empty()) {
    out += fmt::format("\n{}\n{}", heading("Options:", style), arg_section(command, options, length, style));
  }
  return out;
}

ArgsError usage_error(const Command& command, ArgsErrorKind kind, std::string_view message, std::string_view tip,
                      TextStyle style) {
  // The message comes first, then an optional tip, then the usage line and a pointer to --help,
  // separated by blank lines.
  std::string text = fmt::format("{} {}\n", literal("error:", style), message);
  if (!tip.empty()) text += fmt::format("\n  {} {}\n", literal("tip:", style), tip);
  text += fmt::format("\n{}\nFor more information, try '{}'.\n", usage_line(command, style), literal("--help", style));
  return ArgsError{kind, std::move(text)};
}

}  // namespace velmora::platform::args_detail
