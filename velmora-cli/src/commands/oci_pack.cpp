#include "commands/catalog_document.hpp"
#include "commands/oci_artifact_set.hpp"
#include "lib/keep_until_exit.hpp"
#include "velmora/oci/pack.hpp"
#include "velmora/oci/record_json.hpp"
#include "velmora/platform/heap.hpp"

namespace velmora::cli {

RunOutcome run_oci_pack(const std::string& path, CommandStreams streams) {
  auto catalog = read_catalog_document(path, streams.input);
  if (!catalog) {
    return status_after(write_line(streams.error, "{}", parse_failure_message(path, catalog.error())), 1);
  }
  platform::prepare_large_heap(std::size_t{600} << 20);
  auto set = oci::pack_catalog(keep_until_exit(std::move(*catalog)));
  if (!set) {
    return status_after(write_line(streams.error, "failed to pack '{}' as OCI artifacts: {}", path, set.error().text()),
                        1);
  }
  if (auto written = oci::write_oci_artifact_set(keep_until_exit(std::move(*set)), streams.output); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return status_after(streams.output.write_all("\n"), 0);
}

}  // namespace velmora::cli
