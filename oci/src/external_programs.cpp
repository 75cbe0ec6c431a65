/*
 * Runs the oras and cosign programs. Each program is found through an environment variable, with
 * its plain name as the fallback. The file also cuts an image reference down to its repository,
 * and turns a failed run into an IoError. That error's text is the trimmed standard error, else
 * the trimmed standard output, else the exit status.
 */
#include "velmora/oci/external_programs.hpp"

#include <cstdlib>

#include "velmora/platform/unicode.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::oci {
namespace {

std::expected<ProgramOutput, platform::IoError> run_named(const char* variable, std::string_view fallback,
                                                          std::span<const std::string> args,
                                                          std::span<const int> inherited = {}) {
  const char* value = std::getenv(variable);
  // An unset variable, or one whose value is not valid UTF-8, falls back to the plain name.
  std::string_view program = value != nullptr && platform::is_valid_utf8(value) ? value : fallback;
  return platform::run_process(program, args, inherited);
}

}  // namespace

std::expected<ProgramOutput, platform::IoError> run_oras(std::span<const std::string> args,
                                                         std::span<const int> inherited) {
  return run_named("VELMORA_ORAS_BIN", "oras", args, inherited);
}

std::expected<ProgramOutput, platform::IoError> run_cosign(std::span<const std::string> args) {
  return run_named("VELMORA_COSIGN_BIN", "cosign", args);
}

std::string_view image_reference_repository(std::string_view reference) {
  if (std::size_t at = reference.find('@'); at != std::string_view::npos) return reference.substr(0, at);
  std::size_t slash = reference.rfind('/');
  std::size_t colon = reference.rfind(':');
  // A colon after the last slash starts a tag, while one before it belongs to a registry port. So
  // "host:5000/app:v1" gives "host:5000/app", and "host:5000/app" stays whole. A reference with
  // '@' is cut at the first '@', whatever follows.
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon > slash)) {
    return reference.substr(0, colon);
  }
  return reference;
}

platform::IoError external_command_error(std::string_view label, const ProgramOutput& output) {
  std::string err = platform::utf8_with_replacement(output.standard_error);
  std::string out = platform::utf8_with_replacement(output.standard_output);
  std::string detail(platform::trim_white_space(err));
  if (detail.empty()) detail = platform::trim_white_space(out);
  if (detail.empty()) detail = "exited with status " + output.status.text();
  return platform::IoError{0, std::string(label) + " failed: " + detail};
}

}  // namespace velmora::oci
