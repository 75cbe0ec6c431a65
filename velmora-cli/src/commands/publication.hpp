#pragma once
// The first half of oci export-layout and oci push: the catalog read, packed
// and, with a Cosign key, its trust manifests signed.

#include <variant>

#include "velmora/cli/arg_groups.hpp"
#include "velmora/cli/command_streams.hpp"
#include "velmora/oci/records.hpp"

namespace velmora::cli {

/// What `prepare_publication` ended with.
struct PublicationOutcome {
  /// The set to export.
  struct Ready {
    oci::OciArtifactSet set;
  };
  /// A failure was written to the error stream: the command ends with status 1.
  struct Reported {};
  /// A write to the output or error stream failed.
  struct OutputFailed {
    platform::IoError error;
  };
  std::variant<Ready, Reported, OutputFailed> value;
};

/// Reads the catalog of `args` ("-": the input stream), packs it and, when a
/// Cosign key is given, signs every trust manifest through cosign and adds
/// the signature and public-key referrers, printing the transparency-log
/// note and the success line. Every failure is reported on the error stream.
PublicationOutcome prepare_publication(const PublishArgs& args, CommandStreams streams);

/// The status a command ends with when `outcome` is not `Ready`: 1 after a
/// reported failure, or the failed write.
RunOutcome status_of_unready(const PublicationOutcome& outcome);

}  // namespace velmora::cli
