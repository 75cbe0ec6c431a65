/*
 * Builds the text for a failed OCI step. For a crypto library failure the step is left out, and
 * the line for the error stream starts with "error: ".
 */
#include "commands/oci_failure.hpp"

#include <fmt/format.h>

namespace velmora::cli {

namespace {

bool is_crypto_library_failure(const oci::OciError& error) { return error.kind() == oci::OciErrorKind::CryptoLibrary; }

}  // namespace

std::string oci_failure_text(std::string_view step, const oci::OciError& error) {
  if (is_crypto_library_failure(error)) return error.text();
  return fmt::format("{}: {}", step, error.text());
}

std::string oci_failure_line(std::string_view step, const oci::OciError& error) {
  return (is_crypto_library_failure(error) ? "error: " : "") + oci_failure_text(step, error);
}

}  // namespace velmora::cli
