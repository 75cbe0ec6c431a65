#include "commands/oci_layout_commands.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/catalog_document.hpp"
#include "commands/oci_failure.hpp"
#include "commands/publication.hpp"
#include "commands/pull_file.hpp"
#include "velmora/oci/external_programs.hpp"
#include "velmora/oci/image_layout.hpp"
#include "velmora/oci/unpack.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/platform/interrupts.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::cli {
namespace {

// Writes `bytes` to `sink` with a line feed after them when the last byte is
// not one; nothing for no bytes.
std::expected<void, platform::IoError> forward(platform::OutputSink& sink, const std::string& bytes) {
  if (bytes.empty()) return {};
  if (auto written = sink.write_all(bytes); !written) return written;
  return bytes.back() == '\n' ? std::expected<void, platform::IoError>{} : sink.write_all("\n");
}

// Runs oras once and forwards its output; returns 0 or the status to end with.
RunOutcome run_oras_once(const std::vector<std::string>& args, CommandStreams streams) {
  auto run = oci::run_oras(args);
  // An interrupted run says nothing: the program ends by the signal once
  // the layout folder is removed.
  if (!run && platform::interrupted()) return 1;
  if (!run) return status_after(write_line(streams.error, "failed to invoke oras: {}", run.error().text), 1);
  if (auto written = forward(streams.output, run->standard_output); !written) return std::unexpected(written.error());
  if (auto written = forward(streams.error, run->standard_error); !written) return std::unexpected(written.error());
  if (run->status.success()) return 0;
  const int status = static_cast<int>(run->status.code);
  if (run->standard_output.empty() && run->standard_error.empty()) {
    return status_after(write_line(streams.error, "oras exited with status {}", run->status.text()), status);
  }
  return status;
}

// Status 1 after the refusal when writing a layout at `dir` would write
// into the registry (`registry::writes_into_registry`); nothing when the
// layout may be written there. A `cleaned` path is checked in its
// lexically normal form too, which a program that cleans the paths it is
// given writes to. Without a registry folder nothing is refused.
std::optional<RunOutcome> refuse_registry_layout(const std::string& dir, bool cleaned, CommandStreams streams) {
  const auto registry = registry::cache_dir();
  if (!registry) return std::nullopt;
  std::vector<std::filesystem::path> ways{dir};
  if (cleaned) ways.push_back(std::filesystem::path(dir).lexically_normal());
  for (const std::filesystem::path& way : ways) {
    auto into = registry::writes_into_registry(*registry, way);
    if (!into) return report_command_result(std::unexpected(CliError::registry(std::move(into.error()))), streams);
    if (*into) return report_command_result(std::unexpected(registry_file_refused(dir)), streams);
  }
  return std::nullopt;
}

}  // namespace

RunOutcome run_oci_export_layout(const OciCommand::ExportLayout& command, CommandStreams streams) {
  if (auto refused = refuse_registry_layout(command.layout_dir, false, streams)) return *refused;
  PublicationOutcome outcome = prepare_publication(command.publish, streams);
  auto* ready = std::get_if<PublicationOutcome::Ready>(&outcome.value);
  if (!ready) return status_of_unready(outcome);
  if (auto exported = oci::export_oci_layout(ready->set, command.layout_dir, command.publish.tag); !exported) {
    return status_after(write_line(streams.error, "{}",
                                   oci_failure_line(fmt::format("failed to export OCI layout to '{}'",
                                                                platform::shown_url(command.layout_dir)),
                                                    exported.error())),
                        1);
  }
  return status_after(write_line(streams.output, "exported OCI image layout to '{}' with tag '{}'",
                                 platform::shown_url(command.layout_dir), platform::shown_url(command.publish.tag)),
                      0);
}

RunOutcome run_oci_unpack_layout(const OciCommand::UnpackLayout& command, CommandStreams streams) {
  auto set = oci::import_oci_layout(command.layout_dir, command.ref_name);
  if (!set) {
    return status_after(write_line(streams.error, "{}",
                                   oci_failure_line(fmt::format("failed to import OCI layout from '{}'",
                                                                platform::shown_url(command.layout_dir)),
                                                    set.error())),
                        1);
  }
  auto catalog = oci::unpack_artifact_set(*set);
  if (!catalog) {
    return status_after(write_line(streams.error, "failed to unpack OCI layout from '{}': {}",
                                   platform::shown_url(command.layout_dir), catalog.error().text()),
                        1);
  }
  return write_catalog_document(*catalog, streams.output, 0);
}

RunOutcome run_oci_push(const OciCommand::Push& command, CommandStreams streams) {
  // oras makes the layout folder itself, from its path cleaned or not.
  if (command.to_oci_layout_path) {
    if (auto refused = refuse_registry_layout(*command.to_oci_layout_path, true, streams)) return *refused;
  }
  PublicationOutcome outcome = prepare_publication(command.publish, streams);
  auto* ready = std::get_if<PublicationOutcome::Ready>(&outcome.value);
  if (!ready) return status_of_unready(outcome);

  // A folder of this process alone, removed with everything in it on every
  // way out of this function.
  auto folder = platform::TempDir::create("velmora-oras-layout");
  if (!folder) {
    return status_after(write_line(streams.error, "failed to export temporary OCI layout for '{}': {}",
                                   platform::shown_url(command.target), oci::OciError::io(folder.error()).text()),
                        1);
  }
  const std::string layout = folder->path().string();
  if (auto exported = oci::export_oci_layout(ready->set, folder->path(), command.publish.tag); !exported) {
    return status_after(write_line(streams.error, "{}",
                                   oci_failure_line(fmt::format("failed to export temporary OCI layout for '{}'",
                                                                platform::shown_url(command.target)),
                                                    exported.error())),
                        1);
  }
  std::vector<std::string> options;
  if (command.to_oci_layout_path) {
    options.push_back("--to-oci-layout-path");
    options.push_back(*command.to_oci_layout_path);
  }
  if (command.plain_http) options.push_back("--to-plain-http");
  if (command.insecure) options.push_back("--to-insecure");
  auto copy_args = [&](std::string source, std::string_view destination) {
    std::vector<std::string> args{"cp", "-r", "--from-oci-layout"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(std::move(source));
    args.emplace_back(destination);
    return args;
  };

  RunOutcome status =
      run_oras_once(copy_args(fmt::format("{}:{}", layout, command.publish.tag), command.target), streams);
  const std::string_view repository = oci::image_reference_repository(command.target);
  for (auto subject = ready->set.referrers.begin(); status && *status == 0 && subject != ready->set.referrers.end();
       ++subject) {
    status = run_oras_once(copy_args(fmt::format("{}@{}", layout, subject->first), repository), streams);
  }
  return status;
}

}  // namespace velmora::cli
