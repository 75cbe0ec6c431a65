#include <fmt/format.h>

#include "commands/catalog_document.hpp"
#include "commands/oci_artifact_set.hpp"
#include "lib/keep_until_exit.hpp"
#include "velmora/cli/read_input.hpp"
#include "velmora/oci/record_json.hpp"
#include "velmora/oci/unpack.hpp"
#include "velmora/platform/heap.hpp"
#include "velmora/platform/shown_url.hpp"

namespace velmora::cli {

RunOutcome run_oci_unpack(const std::string& path, CommandStreams streams) {
  const std::string source = path == "-" ? std::string("stdin") : fmt::format("'{}'", platform::shown_url(path));
  std::string_view bytes;
  const FileContent* file = nullptr;
  if (path == "-") {
    auto read = read_to_end(streams.input);
    if (!read) return status_after(write_line(streams.error, "failed to read {}: {}", source, read.error().text), 1);
    bytes = keep_until_exit(std::move(*read));
  } else {
    auto read = load_file(path);
    if (!read) return status_after(write_line(streams.error, "failed to read {}: {}", source, read.error().text), 1);
    file = &keep_until_exit(std::move(*read));
    bytes = file->bytes();
  }
  // The blobs, the records and the catalog built from them take about half
  // the size of the file, which holds each blob byte as a line of its own.
  platform::prepare_large_heap(bytes.size() / 2);
  auto set = oci::load_artifact_set_from_slice(bytes);
  // The set holds copies: the file is not read again. What was read of a
  // file that changed meanwhile, a set or an error, is not the file's.
  if (auto unchanged = file ? file->check_unchanged() : std::expected<void, platform::IoError>(); !unchanged) {
    return status_after(write_line(streams.error, "failed to read {}: {}", source, unchanged.error().text), 1);
  }
  if (!set) {
    return status_after(
        write_line(streams.error, "failed to parse OCI artifact set from {}: {}", source, set.error().text()), 1);
  }
  auto catalog = oci::unpack_artifact_set(keep_until_exit(std::move(*set)));
  if (!catalog) {
    return status_after(
        write_line(streams.error, "failed to unpack OCI artifact set from {}: {}", source, catalog.error().text()), 1);
  }
  return write_catalog_document(keep_until_exit(std::move(*catalog)), streams.output, 0);
}

}  // namespace velmora::cli
