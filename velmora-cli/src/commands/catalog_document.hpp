#pragma once
// The catalog document of the commands that take one or print one. It is
// read, from a file checked as UTF-8 text or from standard input for the
// path "-", by validate, format, oci pack, oci export-layout and oci push;
// it is written indented by format, oci unpack and oci unpack-layout.

#include <expected>
#include <string>

#include "velmora/cli/command_streams.hpp"
#include "velmora/model/catalog.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/platform/io.hpp"

namespace velmora::cli {

/// Returns the catalog read from `input` when `path` is "-", else from the
/// file at `path`. Fails with an I/O error for a file that cannot be read or
/// is not UTF-8, and with a JSON error for a text that is not a catalog.
std::expected<model::Velmora, model::ModelError> read_catalog_document(const std::string& path,
                                                                       platform::InputStream& input);

/// Returns "failed to parse stdin: {}" for the path "-", else
/// "failed to parse '{}': {}" with the path, and the error's text.
std::string parse_failure_message(const std::string& path, const model::ModelError& error);

/// Writes `catalog` indented and a line feed to `output` and returns
/// `status`; a failed write fails with its I/O error, whose text is that of
/// the JSON writer's error around it ("JSON error: ...").
RunOutcome write_catalog_document(const model::Velmora& catalog, platform::OutputSink& output, int status);

}  // namespace velmora::cli
