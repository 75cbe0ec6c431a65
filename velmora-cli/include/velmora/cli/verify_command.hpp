#pragma once
// The verify command: a catalog's signatures, trust manifests, release
// bindings and entry content checked against did:web documents.

#include "velmora/cli/command_records.hpp"
#include "velmora/cli/command_streams.hpp"

namespace velmora::cli {

/// Reads the catalog at `request.path` ("-" for standard input), verifies it
/// with the DID documents of `request.did_documents` and writes the report.
/// Returns status 0 when no check failed (and with `strict` none was
/// inconclusive), 1 otherwise or for an unreadable document, 2 for a bad
/// `--did-document` value; fails with the first failed write.
RunOutcome run_verify(const Command::Verify& request, CommandStreams streams);

}  // namespace velmora::cli
