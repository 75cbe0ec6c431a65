#pragma once
// The error of the catalog, search, show, pull and oci commands, and the
// printing of a command's result as the run's exit status.

#include <cstdint>
#include <expected>
#include <string>

#include "velmora/cli/command_streams.hpp"
#include "velmora/model/json_error.hpp"
#include "velmora/platform/http.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/registry/registry_error.hpp"

namespace velmora::cli {

/// A failed command. The first kinds carry the error of the facility that
/// failed and show its text unchanged; the others have texts of their own.
struct CliError {
  enum class Kind : std::uint8_t {
    Http,             ///< the HTTP client's text
    Json,             ///< the JSON reader's text
    Io,               ///< the I/O error's text
    CatalogNotFound,  ///< "catalog not found: {}"
    EntryNotFound,    ///< "entry not found: {}"
    CacheDir,         ///< "cache directory error: {}"
    Regex,            ///< the regular-expression library's text
    Message,          ///< the text itself
  };
  Kind kind = Kind::Message;
  /// The carried text: the facility's error text, a name, a path or a message.
  std::string detail;

  static CliError http(const platform::HttpError& e) { return {Kind::Http, e.text()}; }
  static CliError json(const model::JsonError& e) { return {Kind::Json, e.text()}; }
  static CliError io(const platform::IoError& e) { return {Kind::Io, e.text}; }
  static CliError regex(std::string text) { return {Kind::Regex, std::move(text)}; }
  static CliError catalog_not_found(std::string what) { return {Kind::CatalogNotFound, std::move(what)}; }
  static CliError entry_not_found(std::string what) { return {Kind::EntryNotFound, std::move(what)}; }
  static CliError cache_dir(std::string what) { return {Kind::CacheDir, std::move(what)}; }
  static CliError message(std::string text) { return {Kind::Message, std::move(text)}; }
  /// The registry's error as the error of the same kind, with the same text.
  static CliError registry(registry::RegistryError e);

  /// The error's text, as in the comments of Kind.
  std::string text() const;
};

/// What a catalog, search, show or pull command returns.
using CommandResult = std::expected<void, CliError>;

/// Returns status 0 for success; for an error writes "error: {}" and a line
/// break to `streams.error` and returns status 1. Fails when that write fails.
RunOutcome report_command_result(const CommandResult& result, CommandStreams streams);

}  // namespace velmora::cli
