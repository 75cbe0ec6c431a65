/*
 * Reads the catalog, packs it into an OCI artifact set and, when a Cosign key is given, signs its
 * trust manifests. Each failed step is turned into one line on the error stream. The `reported`
 * helper then folds that write into `Reported`, or into `OutputFailed` if the write itself fails.
 * A caller thus sees a ready set, a reported failure or a stream error, and `status_of_unready`
 * maps the last two to status 1 or to the write error.
 */
#include "commands/publication.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "commands/catalog_document.hpp"
#include "commands/oci_failure.hpp"
#include "velmora/oci/cosign_signing.hpp"
#include "velmora/oci/pack.hpp"
#include "velmora/platform/shown_url.hpp"

namespace velmora::cli {
namespace {

// A successful write of the failure text becomes `Reported`; a failed write carries its `IoError`
// instead, so that error is not lost.
PublicationOutcome reported(std::expected<void, platform::IoError> written) {
  if (!written) return {PublicationOutcome::OutputFailed{std::move(written.error())}};
  return {PublicationOutcome::Reported{}};
}

// True when `service` appears anywhere among the selected services; a service listed twice counts
// the same as once.
bool selected(const PublishArgs& args, SigstoreService service) {
  return std::ranges::find(args.sigstore_services, service) != args.sigstore_services.end();
}

}  // namespace

PublicationOutcome prepare_publication(const PublishArgs& args, CommandStreams streams) {
  auto catalog = read_catalog_document(args.path, streams.input);
  if (!catalog) return reported(write_line(streams.error, "{}", parse_failure_message(args.path, catalog.error())));
  auto set = oci::pack_catalog(*catalog);
  if (!set) {
    return reported(
        write_line(streams.error, "{}",
                   oci_failure_line(fmt::format("failed to pack '{}' as OCI artifacts", platform::shown_url(args.path)),
                                    set.error())));
  }
  // Without a Cosign key the packed set is ready unsigned, and nothing is printed.
  if (!args.cosign_key) return {PublicationOutcome::Ready{std::move(*set)}};

  // The note goes out before any signing starts, so it is printed even when signing later fails.
  const bool tlog = selected(args, SigstoreService::Tlog);
  if (tlog) {
    auto written = write_line(streams.error,
                              "note: each signature is recorded in the public Rekor transparency log; entries are "
                              "permanent");
    if (!written) return {PublicationOutcome::OutputFailed{std::move(written.error())}};
  }
  oci::CosignSigning signing{*args.cosign_key, args.cosign_public_key, tlog, selected(args, SigstoreService::Tsa),
                             args.signing_config};
  auto count = oci::sign_trust_manifests(*set, *catalog, signing);
  if (!count) {
    return reported(
        write_line(streams.error, "failed to attach Cosign verification artifacts: {}", count.error().text));
  }
  // A count of zero prints no success line on the output stream.
  if (*count > 0) {
    auto written =
        write_line(streams.output, "attached Cosign verification artifacts for {} trust manifest(s)", *count);
    if (!written) return {PublicationOutcome::OutputFailed{std::move(written.error())}};
  }
  return {PublicationOutcome::Ready{std::move(*set)}};
}

RunOutcome status_of_unready(const PublicationOutcome& outcome) {
  // Only `OutputFailed` yields an error; `Reported`, and `Ready` if passed, both give status 1.
  if (const auto* failed = std::get_if<PublicationOutcome::OutputFailed>(&outcome.value)) {
    return std::unexpected(failed->error);
  }
  return 1;
}

}  // namespace velmora::cli
