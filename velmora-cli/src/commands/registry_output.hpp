#pragma once
// Standard output as the registry commands print their lines on it, styled
// for that stream.

#include <expected>
#include <string_view>

#include "velmora/cli/cli_error.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/term.hpp"
#include "velmora/registry/registration.hpp"

namespace velmora::cli {

/// The refusal to register a second catalog under `name`.
CliError catalog_name_taken(std::string_view name);

/// The refusal to register a second catalog from the source of the catalog
/// named `holder`.
CliError catalog_source_taken(std::string_view holder);

/// The refusal to update `name`, which no registered catalog has.
CliError catalog_not_registered(std::string_view name);

/// The command error of a registration or an update of the catalog `name`
/// that the registry refused.
CliError registration_error(const registry::RegistrationRefusal& refusal, std::string_view name);

/// `registry::open_registry_for_change`, its error as the command error.
std::expected<registry::OpenedRegistry, CliError> open_registry_for_change();

/// Standard output as the registry commands print on it: unbuffered, so
/// that a line without its end ("Updating ...") shows at once.
class StandardOutput {
 public:
  StandardOutput() : style_(platform::TermStyle::for_stream(1)) {}

  /// How this stream shows styles and document texts.
  const platform::TermStyle& style() const { return style_; }
  /// `text` in `style` when colour is on.
  std::string paint(std::string_view text, platform::Style style) const { return style_.paint(text, style); }
  /// A text that may come from a document, escaped on a terminal.
  std::string text(std::string_view text) const { return style_.text(text); }
  /// Writes `bytes`; fails with `CliError::Io`.
  CommandResult print(std::string_view bytes);

 private:
  platform::TermStyle style_;
  platform::FdOutputSink sink_{1};
};

}  // namespace velmora::cli
