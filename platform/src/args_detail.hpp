#pragma once
// Pieces shared by the command-line parser and its renderer.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmora/platform/args.hpp"

namespace velmora::platform::args_detail {

/// `text` with every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);
/// The number of code points of the valid UTF-8 text `text`.
std::size_t text_width(std::string_view text);
/// The first code point of the valid UTF-8 text `text`, as its bytes.
std::string_view first_code_point(std::string_view text);
/// Jaro similarity of two UTF-8 texts, from 0 (nothing alike) to 1 (equal).
double jaro_similarity(std::string_view a, std::string_view b);
/// The candidate most similar to `word`, when one is similar enough to suggest.
std::optional<std::string> closest_match(std::string_view word, std::span<const std::string> candidates);

/// How an argument is named in messages: "<PATH>", "--tag <TAG>", "--json".
std::string arg_display(const ArgSpec& arg);
/// The help text of a completed command.
std::string help_text(const Command& command, HelpLength length, TextStyle style);
/// A usage error about the completed command `command`: "error: ", the
/// message, an optional tip, the command's usage and a pointer to --help.
ArgsError usage_error(const Command& command, ArgsErrorKind kind, std::string_view message, std::string_view tip,
                      TextStyle style);

}  // namespace velmora::platform::args_detail
