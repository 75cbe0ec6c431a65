#pragma once
// How an OCI command reports a step that failed.

#include <string>
#include <string_view>

#include "velmora/oci/oci_error.hpp"

namespace velmora::cli {

/// `step` (e.g. "failed to pack 'c.json' as OCI artifacts"), ": " and the
/// error's text; for the crypto library's failure, which is no fault of what
/// the step read, the library's text alone.
std::string oci_failure_text(std::string_view step, const oci::OciError& error);

/// The line of `oci_failure_text` for the error stream: after "error: " for
/// the crypto library's failure, as every command reports that one.
std::string oci_failure_line(std::string_view step, const oci::OciError& error);

}  // namespace velmora::cli
