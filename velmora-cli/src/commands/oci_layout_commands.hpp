#pragma once
// The oci commands over image layouts: export-layout, unpack-layout and push.

#include "velmora/cli/command_records.hpp"
#include "velmora/cli/command_streams.hpp"

namespace velmora::cli {

/// Packs (and signs) the catalog and writes it as an image layout into
/// `layout_dir` under the tag. A `layout_dir` that would write into the
/// registry (`registry::writes_into_registry`) is refused first, before the
/// catalog is read: "error: refusing to write into the registry's folder
/// '{layout_dir}'" for the registry folder itself, else "error: refusing to
/// write over the registry's file '{layout_dir}'". The folder checked is
/// held from then on (`registry::check_folder_path`), and the layout is made
/// and written through it (`registry::make_pending_folder`), refused as
/// before should the registry be met on the way. Returns 0, or 1 after a
/// message on the error stream; fails with the first failed write.
RunOutcome run_oci_export_layout(const OciCommand::ExportLayout& command, CommandStreams streams);

/// Reads the catalog tagged `ref_name` (or the only one) from the layout in
/// `layout_dir` and writes it indented. Returns 0, or 1 after a message.
RunOutcome run_oci_unpack_layout(const OciCommand::UnpackLayout& command, CommandStreams streams);

/// Packs (and signs) the catalog, exports it into a private temporary
/// layout, copies the tagged catalog and then each subject's referrers to
/// the target with oras, forwarding what oras prints, and removes the
/// layout. A `--to-oci-layout-path` folder is refused first as
/// `run_oci_export_layout` refuses its folder; it is made as there, and
/// handed to oras as /proc/self/fd/N of a descriptor of it that oras
/// inherits, so that oras writes into the folder that was checked; where
/// that path does not lead to the folder (`platform::
/// inherited_descriptor_path`), the command fails with "failed to hand OCI
/// layout folder '{path}' to oras: I/O error: …" before anything runs or is
/// made. Returns 0, 1, or the status of a failed oras run.
RunOutcome run_oci_push(const OciCommand::Push& command, CommandStreams streams);

}  // namespace velmora::cli
