#pragma once

// The two programs outside the system that the OCI commands run: `oras`,
// which copies an image layout to a registry, and `cosign`, which prints a
// public key and signs trust manifests. They are started without a shell,
// with the argument list as given; their results are handed back unjudged.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "velmora/platform/io.hpp"
#include "velmora/platform/process.hpp"

namespace velmora::oci {

/// A finished run: exit status, standard output bytes, standard error bytes.
using ProgramOutput = platform::ProcessOutput;

/// Runs the program named by VELMORA_ORAS_BIN (when set and valid UTF-8,
/// used unchanged, an empty value included), else "oras" from PATH, with
/// `args`; the descriptors in `inherited` stay open in it
/// (`platform::run_process`). Fails only when the program cannot be started.
std::expected<ProgramOutput, platform::IoError> run_oras(std::span<const std::string> args,
                                                         std::span<const int> inherited = {});

/// As `run_oras`, for VELMORA_COSIGN_BIN and "cosign".
std::expected<ProgramOutput, platform::IoError> run_cosign(std::span<const std::string> args);

/// The repository part of an OCI image reference: the text before the first
/// "@"; else the text before a last ":" that follows the last "/" (a tag);
/// else the whole reference (a ":" before a "/" belongs to a port).
std::string_view image_reference_repository(std::string_view reference);

/// The error of a failed run, "{label} failed: {detail}": the detail is the
/// trimmed standard error, else the trimmed standard output, else "exited
/// with status " and the status text.
platform::IoError external_command_error(std::string_view label, const ProgramOutput& output);

}  // namespace velmora::oci
