#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "commands/catalog_document.hpp"
#include "commands/oci_artifact_set.hpp"
#include "commands/oci_failure.hpp"
#include "lib/keep_until_exit.hpp"
#include "velmora/oci/pack.hpp"
#include "velmora/oci/record_json.hpp"
#include "velmora/platform/heap.hpp"
#include "velmora/platform/shown_url.hpp"

namespace velmora::cli {

// The heap grown, once the catalog is read, per byte of its file for the
// artifact set packed from it: its blobs, manifests and maps take about five
// times the size of the catalog's text.
constexpr std::size_t kArtifactSetHeapPerByte = 5;

RunOutcome run_oci_pack(const std::string& path, CommandStreams streams) {
  auto catalog = read_catalog_document(path, streams.input);
  if (!catalog) {
    return status_after(write_line(streams.error, "{}", parse_failure_message(path, catalog.error())), 1);
  }
  if (path != "-") {
    std::error_code failed;
    const std::uintmax_t size = std::filesystem::file_size(path, failed);
    if (!failed) platform::prepare_large_heap(static_cast<std::size_t>(size) * kArtifactSetHeapPerByte);
  }
  auto set = oci::pack_catalog(keep_until_exit(std::move(*catalog)));
  if (!set) {
    return status_after(
        write_line(streams.error, "{}",
                   oci_failure_line(fmt::format("failed to pack '{}' as OCI artifacts", platform::shown_url(path)),
                                    set.error())),
        1);
  }
  if (auto written = oci::write_oci_artifact_set(keep_until_exit(std::move(*set)), streams.output); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return status_after(streams.output.write_all("\n"), 0);
}

}  // namespace velmora::cli
