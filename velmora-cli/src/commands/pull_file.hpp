#pragma once
// Where pulled content goes: the name of the file, made from the entry's
// identifier and type, and the target that holds the content until it has
// been checked, so that a failed check, a broken download or a full disk
// leaves no file and nothing on standard output.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/cli/cli_error.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::cli {

/// The refusal of a write that would go over one of the registry's own
/// files, or into its folders, at `path` as the user gave it: "refusing to
/// write over the registry's file '{path}'".
CliError registry_file_refused(const std::filesystem::path& path);

/// The refusal of a write into the registry folder itself, named `path` as
/// the user gave it: "refusing to write into the registry's folder
/// '{path}'".
CliError registry_folder_refused(const std::filesystem::path& path);

/// The file extension for an entry type: "yaml" for text/yaml and
/// application/yaml, "txt" for text/plain, "bin" for
/// application/octet-stream, "json" for every other type.
std::string_view extension_for_type(std::string_view type);

/// `text` with every character other than an ASCII letter, an ASCII digit,
/// "-" or a non-ASCII alphanumeric character replaced by one "_".
std::string sanitize_file_stem(std::string_view text);

/// The file that content for `identifier` goes to: `output` itself when it
/// is given and is not an existing folder; else the file name made of the
/// sanitized last part of the identifier (after its last ":", else its last
/// "/"), "." and `extension`, inside the folder `output` or the current
/// folder.
std::filesystem::path output_file_path(const std::optional<std::string>& output, std::string_view identifier,
                                       std::string_view extension);

/// The file that pulled content goes to.
struct OutputFile {
  std::filesystem::path path;
  /// Whether the user typed `path` itself (the output names the file), so
  /// that a symbolic link there is followed; false for a name made from the
  /// identifier, where a link is refused.
  bool typed = false;
  /// The folder that the user named to hold a name made from the
  /// identifier, as typed; nothing for the current folder.
  std::optional<std::filesystem::path> folder = {};
};

/// `output_file_path`, after a last check that a name made from the
/// identifier is one plain file name inside its folder; fails with
/// "refusing to write {path} outside {folder}" otherwise.
std::expected<OutputFile, CliError> checked_output_path(const std::optional<std::string>& output,
                                                        std::string_view identifier, std::string_view extension);

/// Content on its way to a file, a FIFO or device, or standard output. It
/// is written to a temporary file (beside the file it replaces, else in the
/// temporary folder) and reaches its destination only through `finish`;
/// when the target is dropped unfinished, nothing of it remains. Move-only.
class PullTarget {
 public:
  /// The target for `output` as pull names it: `out` for "-", else the file
  /// of `checked_output_path`, as `file` takes it with `registry`. Fails as
  /// those do.
  static std::expected<PullTarget, CliError> for_output(const std::optional<std::string>& output,
                                                        std::string_view identifier, std::string_view extension,
                                                        const std::filesystem::path& registry,
                                                        platform::OutputSink& out);
  /// A target for what is at `file.path`:
  /// - nothing, or a regular file: created or replaced by a rename when
  ///   finished; a replaced file's owner and group (where the system
  ///   allows) and permission bits stay as they were
  ///   (`platform::AtomicFile::take_target_owner_and_mode`);
  /// - a symbolic link the user typed: the file it finally names, as the
  ///   system follows it, taken as here (a regular file is replaced beside
  ///   it; the link stays); a link to nothing fails with "refusing to write
  ///   through the dangling symbolic link '{path}'";
  /// - a descriptor link of the process file system (/dev/stdout,
  ///   /dev/fd/N, /proc/self/fd/N and the like), typed or reached through
  ///   typed links: the open file is never replaced; the content is written
  ///   through the program's own descriptor N when finished, as for
  ///   standard output, when the program was started with N open for
  ///   writing (else "cannot write '{path}': Bad file descriptor"); any
  ///   other such link (another process's descriptor, one not open, one the
  ///   program opened itself, the program's own file) fails with "refusing
  ///   to write through the descriptor link '{path}'";
  /// - a symbolic link at a name made from the identifier: fails with
  ///   "refusing to write through the symbolic link '{path}'";
  /// - a FIFO or a device: opened when finished and given the content; a
  ///   FIFO waits there for a reader;
  /// - a socket: fails with "cannot write to the socket '{path}'".
  /// A name made from the identifier in a folder that the user named, when
  /// that folder is the registry folder `registry` itself
  /// (`registry::is_registry_folder`), fails with "refusing to write into
  /// the registry's folder '{folder}'". A file that a rename would replace,
  /// or a file that a descriptor link names, that is one of the own files
  /// of the registry (`registry::writes_registry_file`, `is_registry_file`)
  /// fails with "refusing to write over the registry's file '{path}'".
  /// Fails with "cannot write '{path}': {system's error}" when the link
  /// cannot be followed or no file can be made.
  static std::expected<PullTarget, CliError> file(const OutputFile& file, const std::filesystem::path& registry);
  /// A target that copies the content to `output` when finished. Fails with
  /// `CliError::Io` when no temporary file can be made.
  static std::expected<PullTarget, CliError> standard_output(platform::OutputSink& output);

  /// True when the content for `output`, as `for_output` takes it, goes to
  /// the program's standard output: "-", or a typed path that reaches,
  /// through descriptor links, the file that standard output is
  /// ("/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"). Then every other line
  /// of the command belongs on standard error. False for anything else,
  /// also for a path that `for_output` would refuse.
  static bool goes_to_standard_output(const std::optional<std::string>& output);

  /// The path the content goes to, as given; empty for standard output,
  /// named "-" or reached through a descriptor link to the file that
  /// standard output is.
  const std::filesystem::path& path() const { return path_; }

  /// Appends `bytes`; fails with "cannot write '{path}': {system's error}"
  /// for a file (a full disk, say), with `CliError::Io` for the temporary
  /// file of another target.
  std::expected<void, CliError> write(std::string_view bytes);
  /// Moves the content to its destination; fails with "cannot write
  /// '{path}': {system's error}" for a file, a FIFO, a device or a
  /// descriptor link, with `CliError::Io` for standard output (also when a
  /// descriptor link leads to its file), or with "'{path}' is no longer a
  /// FIFO or device" when something else took the place of one.
  std::expected<void, CliError> finish();

  PullTarget(PullTarget&&) noexcept = default;
  PullTarget& operator=(PullTarget&&) noexcept = default;

 private:
  PullTarget() = default;
  // A target whose content waits in an anonymous temporary file.
  static std::expected<PullTarget, CliError> staged();
  // Copies the staged content to `sink`.
  std::expected<void, CliError> copy_staged(platform::OutputSink& sink);
  // A target that writes through the program's descriptor `fd`, which the
  // typed `path` names; fails with "cannot write '{path}': {system's error}"
  // when `fd` is not open for writing, and as `file` says when it is open on
  // a file of `registry`.
  static std::expected<PullTarget, CliError> descriptor(const std::filesystem::path& path, int fd,
                                                        const std::filesystem::path& registry);
  // Opens the FIFO or device at `path_` and copies the staged content to it.
  std::expected<void, CliError> write_special();

  std::filesystem::path path_;
  std::optional<platform::AtomicFile> file_;
  platform::UniqueFd staged_;
  platform::OutputSink* output_ = nullptr;  // standard output
  int descriptor_ = -1;                     // the program's descriptor written through
  bool special_ = false;                    // a FIFO or device at `path_`
  bool follow_links_ = false;               // `path_` was typed by the user
  std::size_t unflushed_ = 0;
};

}  // namespace velmora::cli
