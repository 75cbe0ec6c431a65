#include "commands/oci_layout_commands.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
#include "velmora/platform/process.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/platform/unique_fd.hpp"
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

// Runs oras once, with the descriptors `inherited` open in it, and forwards
// its output; returns 0 or the status to end with.
RunOutcome run_oras_once(const std::vector<std::string>& args, std::span<const int> inherited, CommandStreams streams) {
  auto run = oci::run_oras(args, inherited);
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

// Status 1 after the refusal of the layout folder `dir`, which reaches
// `reach` of the registry.
RunOutcome refuse_layout_folder(registry::RegistryReach reach, const std::string& dir, CommandStreams streams) {
  const CliError refusal =
      reach == registry::RegistryReach::Folder ? registry_folder_refused(dir) : registry_file_refused(dir);
  return report_command_result(std::unexpected(refusal), streams);
}

// A layout folder as it was checked: the registry folder (none when it
// cannot be determined), and where the folder is made from, held since.
struct LayoutFolder {
  std::optional<std::filesystem::path> registry;
  registry::PendingFolder pending;
};

// The layout folder `dir`, checked and held (`registry::check_folder_path`);
// the status to end with, after the refusal, when writing a layout there
// would write into the registry. Without a registry folder nothing is
// refused.
std::expected<LayoutFolder, RunOutcome> hold_layout_folder(const std::string& dir, CommandStreams streams) {
  LayoutFolder held;
  if (auto registry = registry::cache_dir()) held.registry = std::move(*registry);
  auto checked = registry::check_folder_path(held.registry, dir);
  if (!checked) {
    return std::unexpected(
        report_command_result(std::unexpected(CliError::registry(std::move(checked.error()))), streams));
  }
  if (checked->reach != registry::RegistryReach::None) {
    return std::unexpected(refuse_layout_folder(checked->reach, dir, streams));
  }
  held.pending = std::move(checked->pending);
  return held;
}

// Makes the layout folder `dir` that `held` holds
// (`registry::make_pending_folder`) and returns it open; the status to end
// with after the refusal when the registry is reached on the way now, or
// after `step`, ": " and the error when it cannot be made.
std::expected<platform::UniqueFd, RunOutcome> make_layout_folder(LayoutFolder held, const std::string& dir,
                                                                 std::string_view step, CommandStreams streams) {
  auto made = registry::make_pending_folder(held.registry, std::move(held.pending));
  if (!made) {
    return std::unexpected(
        status_after(write_line(streams.error, "{}", oci_failure_line(step, oci::OciError::io(made.error()))), 1));
  }
  if (made->reach != registry::RegistryReach::None)
    return std::unexpected(refuse_layout_folder(made->reach, dir, streams));
  return std::move(made->fd);
}

// The path by which oras, inheriting the open layout folder `folder`,
// reaches it (`platform::inherited_descriptor_path`); the status to end
// with, after the error, when that path would lead elsewhere.
std::expected<std::string, RunOutcome> layout_folder_for_oras(int folder, const std::string& dir,
                                                              CommandStreams streams) {
  auto path = platform::inherited_descriptor_path(folder);
  if (path) return std::move(*path);
  return std::unexpected(status_after(
      write_line(
          streams.error, "{}",
          oci_failure_line(fmt::format("failed to hand OCI layout folder '{}' to oras", platform::shown_url(dir)),
                           oci::OciError::io(std::move(path.error())))),
      1));
}

}  // namespace

RunOutcome run_oci_export_layout(const OciCommand::ExportLayout& command, CommandStreams streams) {
  auto held = hold_layout_folder(command.layout_dir, streams);
  if (!held) return held.error();
  PublicationOutcome outcome = prepare_publication(command.publish, streams);
  auto* ready = std::get_if<PublicationOutcome::Ready>(&outcome.value);
  if (!ready) return status_of_unready(outcome);
  const std::string step = fmt::format("failed to export OCI layout to '{}'", platform::shown_url(command.layout_dir));
  // Written through the folder that was checked, whatever its path leads
  // to by now.
  auto folder = make_layout_folder(std::move(*held), command.layout_dir, step, streams);
  if (!folder) return folder.error();
  if (auto exported = oci::export_oci_layout(ready->set, folder->get(), command.layout_dir, command.publish.tag);
      !exported) {
    return status_after(write_line(streams.error, "{}", oci_failure_line(step, exported.error())), 1);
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
  std::optional<LayoutFolder> destination;
  if (command.to_oci_layout_path) {
    auto held = hold_layout_folder(*command.to_oci_layout_path, streams);
    if (!held) return held.error();
    // Refused now, before anything runs or is made, when the path that oras
    // would be given leads elsewhere.
    if (auto path = layout_folder_for_oras(held->pending.from.get(), *command.to_oci_layout_path, streams); !path) {
      return path.error();
    }
    destination = std::move(*held);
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
  // The layout folder that oras copies to is made here, where it was
  // checked, and reached by oras through a descriptor that it inherits: a
  // path that names that folder whatever the typed path leads to by now.
  platform::UniqueFd destination_folder;
  std::vector<int> inherited;
  if (destination) {
    const std::string& path = *command.to_oci_layout_path;
    auto made =
        make_layout_folder(std::move(*destination), path,
                           fmt::format("failed to make OCI layout folder '{}'", platform::shown_url(path)), streams);
    if (!made) return made.error();
    destination_folder = std::move(*made);
    auto given = layout_folder_for_oras(destination_folder.get(), path, streams);
    if (!given) return given.error();
    inherited.push_back(destination_folder.get());
    options.push_back("--to-oci-layout-path");
    options.push_back(std::move(*given));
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
      run_oras_once(copy_args(fmt::format("{}:{}", layout, command.publish.tag), command.target), inherited, streams);
  const std::string_view repository = oci::image_reference_repository(command.target);
  for (auto subject = ready->set.referrers.begin(); status && *status == 0 && subject != ready->set.referrers.end();
       ++subject) {
    status = run_oras_once(copy_args(fmt::format("{}@{}", layout, subject->first), repository), inherited, streams);
  }
  return status;
}

}  // namespace velmora::cli
